// The tree is built in floors: a folder may include its own headers and
// those of the floors below it, never one above. An include that runs up
// drags widgets, Qt or a whole program into a layer that must build without
// them (the command-line program links Qt Core only, the simulator and the
// link nothing of Qt at all).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// What each product folder may include besides itself.
const std::map<std::string, std::set<std::string>> kMayInclude = {
    {"settings", {}},
    {"dialogs", {}},
    {"history", {"settings"}},
    {"transport", {"settings"}},
    {"link", {"settings", "transport"}},
    {"sharing", {"link", "settings", "transport"}},
    {"sim", {"settings", "transport"}},
    {"update", {"link", "settings", "sharing", "transport"}},
    {"config", {"dialogs", "link", "settings", "sharing", "transport"}},
    {"views", {"dialogs", "history", "link", "settings", "sharing", "transport"}},
    {"app", {"config", "dialogs", "history", "link", "settings", "sharing", "transport", "update", "views"}},
    {"cli", {"config", "history", "link", "settings", "sharing", "sim", "transport", "update", "views"}},
};

struct Include {
    std::string file;
    int line;
    std::string target;
};

// The folder of a line's `#include "folder/..."`; empty for any other line.
// (Read by hand: <regex> alone made this test dearer to compile than most.)
std::string includedFolder(const std::string &line)
{
    std::size_t i = line.find_first_not_of(" \t");
    if (i == std::string::npos || line[i] != '#')
        return {};
    i = line.find_first_not_of(" \t", i + 1);
    if (i == std::string::npos || line.compare(i, 7, "include") != 0)
        return {};
    i = line.find_first_not_of(" \t", i + 7);
    if (i == std::string::npos || line[i] != '"')
        return {};
    const std::size_t end = line.find_first_of("/\"", i + 1);
    if (end == std::string::npos || line[end] != '/' || end == i + 1)
        return {};
    return line.substr(i + 1, end - i - 1);
}

// Every `#include "folder/..."` of a folder's sources, with where it stands.
std::vector<Include> includesUnder(const fs::path &root, const std::string &folder)
{
    std::vector<Include> found;
    for (const auto &entry : fs::recursive_directory_iterator(root / folder)) {
        const std::string ext = entry.path().extension().string();
        if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp"))
            continue;
        std::ifstream in(entry.path());
        std::string text;
        int number = 0;
        while (std::getline(in, text)) {
            ++number;
            std::string target = includedFolder(text);
            if (!target.empty())
                found.push_back({fs::relative(entry.path(), root).string(), number, std::move(target)});
        }
    }
    return found;
}

std::vector<std::string> upwardArrows(const fs::path &root)
{
    std::vector<std::string> arrows;
    for (const auto &[folder, allowed] : kMayInclude) {
        for (const Include &inc : includesUnder(root, folder)) {
            // Generated forms (ui_*.h) have no folder and never match.
            if (inc.target != folder && allowed.count(inc.target) == 0 &&
                kMayInclude.count(inc.target) != 0)
                arrows.push_back(inc.file + ":" + std::to_string(inc.line) + " includes " +
                                 inc.target + "/");
        }
    }
    return arrows;
}

} // namespace

TEST(Layering, NoIncludeRunsUpAFloor)
{
    const std::vector<std::string> arrows = upwardArrows(CTRL_SOURCE_DIR);
    std::string listed;
    for (const std::string &arrow : arrows)
        listed += "\n  " + arrow;
    EXPECT_TRUE(arrows.empty()) << "includes that run up a floor:" << listed;
}

// The check itself must see an arrow when there is one: a copy of a small
// tree with one link source that includes a dialog.
TEST(Layering, SeesAnArrowInAPlantedTree)
{
    const fs::path root = fs::temp_directory_path() / ("layering-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    fs::remove_all(root);
    for (const auto &[folder, allowed] : kMayInclude)
        fs::create_directories(root / folder);
    std::ofstream(root / "link" / "Fine.cpp") << "#include \"link/Fine.h\"\n#include \"settings/SettingsFile.h\"\n";
    // Spaced and tabbed forms count; a commented-out line and a generated
    // form without a folder do not.
    std::ofstream(root / "link" / "Wrong.cpp") << "#include <vector>\n\n  #include \"config/ParamDialog.h\"\n"
                                                  "#\tinclude \"views/Graph.h\"\n// #include \"app/Main.h\"\n"
                                                  "#include \"ui_Form.h\"\n";
    std::ofstream(root / "app" / "Top.cpp") << "#include \"views/Graph.h\"\n#include \"cli/CliRun.h\"\n";
    const std::vector<std::string> arrows = upwardArrows(root);
    fs::remove_all(root);
    EXPECT_EQ(arrows, (std::vector<std::string>{"app/Top.cpp:2 includes cli/",
                                                "link/Wrong.cpp:3 includes config/",
                                                "link/Wrong.cpp:4 includes views/"}));
}
