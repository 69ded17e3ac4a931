// Where kvctrl.conf is read from and where the start-up log goes: a menu
// start runs in the home folder, a bench start in a folder of its own.
#include "settings/SettingsFile.h"
#include "settings/SettingsPlaces.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A scratch folder that is also the working directory, with the XDG and
// HOME variables set as a case asks and put back afterwards.
class PlacesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/settings-places-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
        previous_ = fs::current_path();
        for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME"}) {
            const char *value = std::getenv(name);
            saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
        }
    }
    void TearDown() override
    {
        fs::current_path(previous_);
        for (const auto &[name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
        fs::remove_all(root_);
    }

    static void setOrUnset(const char *name, const std::optional<std::string> &value)
    {
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }

    static void write(const fs::path &path, const std::string &text)
    {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text;
    }

    fs::path root_;
    fs::path previous_;
    std::map<std::string, std::optional<std::string>> saved_;
};

struct PlacesCase {
    const char *name;
    std::optional<std::string> home;        // relative to the scratch folder
    std::optional<std::string> configHome;  // as set; a leading '@' is the scratch folder
    std::vector<std::string> expected;      // '@' as above
};

std::string expand(const std::string &text, const fs::path &root)
{
    return !text.empty() && text[0] == '@' ? root.string() + text.substr(1) : text;
}

class SettingsPlaces : public PlacesTest, public ::testing::WithParamInterface<PlacesCase> {};


TEST_P(SettingsPlaces, SystemThenUserThenWorkingDirectory)
{
    const PlacesCase &c = GetParam();
    setOrUnset("HOME", c.home ? std::optional<std::string>(expand(*c.home, root_)) : std::nullopt);
    setOrUnset("XDG_CONFIG_HOME",
               c.configHome ? std::optional<std::string>(expand(*c.configHome, root_)) : std::nullopt);
    std::vector<std::string> expected;
    for (const std::string &place : c.expected)
        expected.push_back(expand(place, root_));
    EXPECT_EQ(settingsFilePlaces("kvctrl.conf"), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Environments, SettingsPlaces,
    ::testing::Values(
        PlacesCase{"ConfigHomeSet", "@/home", "@/cfg",
                   {"/etc/ctrltool/kvctrl.conf", "@/cfg/ctrltool/kvctrl.conf", "kvctrl.conf"}},
        PlacesCase{"ConfigHomeUnset", "@/home", std::nullopt,
                   {"/etc/ctrltool/kvctrl.conf", "@/home/.config/ctrltool/kvctrl.conf",
                    "kvctrl.conf"}},
        PlacesCase{"ConfigHomeEmpty", "@/home", "",
                   {"/etc/ctrltool/kvctrl.conf", "@/home/.config/ctrltool/kvctrl.conf",
                    "kvctrl.conf"}},
        // A relative XDG path would move with the working directory.
        PlacesCase{"ConfigHomeRelative", "@/home", "cfg",
                   {"/etc/ctrltool/kvctrl.conf", "@/home/.config/ctrltool/kvctrl.conf",
                    "kvctrl.conf"}}),
    [](const auto &info) { return std::string(info.param.name); });

// Each level sets some keys; a later level's key wins, a key only an earlier
// level has stays, and a missing or unreadable file at any level is passed
// over without hiding the others.
TEST_F(PlacesTest, ALaterFileWinsKeyByKeyAndABadLevelIsPassedOver)
{
    const fs::path system = root_ / "etc.conf";
    const fs::path user = root_ / "user.conf";
    const fs::path here = root_ / "here.conf";
    write(system, "CUSTOMER=SYS\nFW_SERVER_HOST=sys.example.net\nFW_SERVER_USER=sysuser\n");
    write(user, "fw_server_host = user.example.net\n");
    write(here, "CUSTOMER = BENCH\n");

    const SettingsFile all({system.string(), user.string(), here.string()});
    EXPECT_EQ(all.value("CUSTOMER"), "BENCH");
    EXPECT_EQ(all.value("FW_SERVER_HOST"), "user.example.net");
    EXPECT_EQ(all.value("FW_SERVER_USER"), "sysuser");

    // Each level missing, then each level a folder (opens, cannot be read).
    const std::vector<fs::path> levels{system, user, here};
    for (std::size_t bad = 0; bad < levels.size(); ++bad) {
        for (const bool asFolder : {false, true}) {
            std::vector<std::string> paths;
            for (std::size_t i = 0; i < levels.size(); ++i)
                paths.push_back(i == bad ? (root_ / (asFolder ? "folder" : "missing.conf")).string()
                                         : levels[i].string());
            fs::create_directories(root_ / "folder");
            const SettingsFile settings(paths);
            SCOPED_TRACE("level " + std::to_string(bad) + (asFolder ? " a folder" : " missing"));
            EXPECT_EQ(settings.value("CUSTOMER"), bad == 2 ? "SYS" : "BENCH");
            EXPECT_EQ(settings.value("FW_SERVER_HOST"),
                      bad == 1 ? "sys.example.net" : "user.example.net");
            EXPECT_EQ(settings.value("FW_SERVER_USER"), bad == 0 ? "" : "sysuser");
        }
    }
}

struct LogCase {
    const char *name;
    bool startInHome;
    bool stateFolderBlocked;  // XDG_STATE_HOME lies under a plain file
    const char *expected;     // '@' the scratch folder; "" none
};

class LogPlace : public PlacesTest, public ::testing::WithParamInterface<LogCase> {};

TEST_P(LogPlace, HomeStartsWriteToTheStateFolder)
{
    const LogCase &c = GetParam();
    fs::create_directories(root_ / "home");
    fs::create_directories(root_ / "bench");
    write(root_ / "plain", "not a folder\n");
    ::setenv("HOME", (root_ / "home").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (c.stateFolderBlocked ? root_ / "plain" / "state" : root_ / "state").c_str(), 1);
    fs::current_path(c.startInHome ? root_ / "home" : root_ / "bench");

    std::string problem;
    const std::string place = placeForWrittenFile("VeC.log", problem);
    EXPECT_EQ(place, expand(c.expected, root_));
    EXPECT_EQ(problem.empty(), !place.empty()) << problem;
    if (!place.empty() && place[0] == '/') {
        EXPECT_TRUE(fs::is_directory(fs::path(place).parent_path()));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Starts, LogPlace,
    ::testing::Values(LogCase{"FromTheMenu", true, false, "@/state/ctrltool/VeC.log"},
                      LogCase{"FromABenchFolder", false, false, "VeC.log"},
                      LogCase{"BenchFolderIgnoresABlockedStateFolder", false, true, "VeC.log"},
                      LogCase{"FromTheMenuWithTheStateFolderBlocked", true, true, ""}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
