// The manual page and the bash completion against the program's own table of
// commands and options: what the program parses is what they name and offer,
// no more and no less, and every example in the manual still parses.
#include "cli/CliOptions.h"
#include "cli/CliRequest.h"

#include <QProcess>
#include <QRegularExpression>
#include <QString>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Reads the whole file into a string, or yields an empty string when the file cannot be opened;
// the tests assert on that emptiness instead of checking the stream.
std::string readText(const std::string &path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A roff line as it reads: no font changes, no macro name, plain dashes.
std::string plain(std::string line)
{
    // Font escapes such as \fB and a leading request such as ".BR " are removed so that, for
    // example, ".B \-\-json" reads "--json"; the regexes are static so they are compiled once for
    // all the lines read.
    static const QRegularExpression fonts(R"(\\f[BIRP])");
    static const QRegularExpression macro(R"(^\.(B|BR|BI|IR|RB|I|TP|PP|RS|RE|nf|fi)\b ?)");
    QString text = QString::fromStdString(line);
    text.remove(fonts);
    text.remove(macro);
    // Roff writes option dashes as "\-", so without this replacement optionsIn would find no "--"
    // at all.
    text.replace(QStringLiteral("\\-"), QStringLiteral("-"));
    text.remove(QLatin1Char('"'));
    return text.toStdString();
}

// The manual's sections by their .SH names, each a list of lines.
std::map<std::string, std::vector<std::string>> sections(const std::string &manual)
{
    std::map<std::string, std::vector<std::string>> result;
    std::string current;
    std::istringstream lines(manual);
    for (std::string line; std::getline(lines, line);) {
        // A line starting ".SH " opens the section named by the rest of the line as written,
        // quotes included. A manual with a quoted .SH "EXIT STATUS" is therefore not found under
        // EXIT STATUS. Lines before the first .SH collect under the empty name.
        if (line.rfind(".SH ", 0) == 0) {
            current = line.substr(4);
            continue;
        }
        result[current].push_back(line);
    }
    return result;
}

std::set<std::string> optionsIn(const std::string &text)
{
    // Matches a double dash followed by lower-case letters and dashes, so "--no-wait" is found
    // whole and "--device=x" yields "--device"; the set drops repeats.
    static const QRegularExpression option(R"(--[a-z][a-z-]*)");
    std::set<std::string> found;
    for (const QRegularExpressionMatch &match : option.globalMatch(QString::fromStdString(text)))
        found.insert(match.captured().toStdString());
    return found;
}

std::set<std::string> everyOption()
{
    // The union of the program-wide options and every command's own; the first test uses it to
    // tell a real option from any other dashed word in the manual.
    std::set<std::string> all(cliProgramOptions().begin(), cliProgramOptions().end());
    for (const CliCommandOptions &command : cliCommands())
        all.insert(command.options.begin(), command.options.end());
    return all;
}

// Both files are read from the source tree given by CTRL_SOURCE_DIR, not from an installed copy.
const std::string kManual = std::string(CTRL_SOURCE_DIR) + "/packaging/ctrltool_cli.1";
const std::string kCompletion = std::string(CTRL_SOURCE_DIR) + "/packaging/bash-completion/ctrltool_cli";

// Each command's entries under COMMANDS (an entry whose tag starts with no
// command belongs to the one before), as plain text.
std::map<std::string, std::string> commandEntries(const std::vector<std::string> &lines)
{
    // Only lines whose tag starts with one of these names switch the current command; any other
    // tag leaves its text under the command before it.
    std::set<std::string> names;
    for (const CliCommandOptions &command : cliCommands())
        names.insert(command.name);
    std::map<std::string, std::string> entries;
    std::string current;
    // tagNext marks the line right after ".TP", which roff uses as the entry's tag.
    bool tagNext = false;
    for (const std::string &line : lines) {
        if (line.rfind(".TP", 0) == 0) {
            tagNext = true;
            continue;
        }
        const std::string text = plain(line);
        if (tagNext) {
            tagNext = false;
            // The tag's first word ends at a space or '[': "set size N --layout base|side" gives
            // "set", and "info [--json]" gives "info". Text before any command tag collects under
            // the empty name.
            const std::string first = text.substr(0, text.find_first_of(" ["));
            if (names.count(first))
                current = first;
        }
        entries[current] += text + "\n";
    }
    return entries;
}

// For each command the manual entry must name every option the program accepts for it. Any real
// option the entry names must also be one commandTakes allows. Each of the command's words must
// appear somewhere in the entry.
TEST(CliManual, EveryCommandNamesTheOptionsItTakesAndNoOthers)
{
    const std::string manual = readText(kManual);
    ASSERT_FALSE(manual.empty()) << kManual;
    const auto parts = sections(manual);
    ASSERT_TRUE(parts.count("COMMANDS"));
    const std::map<std::string, std::string> entries = commandEntries(parts.at("COMMANDS"));
    const std::set<std::string> known = everyOption();
    for (const CliCommandOptions &command : cliCommands()) {
        SCOPED_TRACE(command.name);
        ASSERT_TRUE(entries.count(command.name)) << "no entry";
        const std::string &entry = entries.at(command.name);
        const std::set<std::string> named = optionsIn(entry);
        for (const std::string &option : command.options)
            EXPECT_TRUE(named.count(option)) << option << " is not in the manual";
        // Dashed words that are not options of the program at all are skipped here; only known
        // options offered to the wrong command fail.
        for (const std::string &option : named) {
            if (known.count(option))
                EXPECT_TRUE(commandTakes(command.name, option))
                    << "the manual offers " << option << ", which the program refuses";
        }
        for (const std::string &word : command.words)
            EXPECT_NE(entry.find(word), std::string::npos) << word;
    }
}

TEST(CliManual, OptionsAndExitStatusesAreThePrograms)
{
    const auto parts = sections(readText(kManual));
    // Every program-wide option must be named under OPTIONS, and the EXIT STATUS tags must equal
    // cliExitStatuses() in the same order, since vectors are compared.
    ASSERT_TRUE(parts.count("OPTIONS") && parts.count("EXIT STATUS"));
    std::string options;
    for (const std::string &line : parts.at("OPTIONS"))
        options += plain(line) + "\n";
    for (const std::string &option : cliProgramOptions())
        EXPECT_TRUE(optionsIn(options).count(option)) << option;

    std::vector<int> statuses;
    bool tagNext = false;
    for (const std::string &line : parts.at("EXIT STATUS")) {
        if (tagNext)
            statuses.push_back(std::stoi(plain(line)));
        // This is set after the check, so the line read on the next pass is the tag following
        // ".TP", which std::stoi turns into the status.
        tagNext = line.rfind(".TP", 0) == 0;
    }
    EXPECT_EQ(statuses, cliExitStatuses());
}

// An example the program would refuse teaches the wrong thing.
TEST(CliManual, EveryExampleParses)
{
    const auto parts = sections(readText(kManual));
    ASSERT_TRUE(parts.count("EXAMPLES"));
    int examples = 0;
    for (const std::string &line : parts.at("EXAMPLES")) {
        std::string text = plain(line);
        const std::size_t start = text.find("ctrltool_cli ");
        // The find is tested first, so an empty line never reaches line[0]. Request lines such as
        // ".nf" are skipped even when they mention the program.
        if (start == std::string::npos || line[0] == '.')
            continue;
        text = text.substr(start + std::string("ctrltool_cli ").size());
        // The command line is cut at the first shell redirection or separator: "ctrltool_cli frame
        // raw > f.csv" parses as {"frame", "raw"}.
        text = text.substr(0, text.find_first_of(">|;&"));
        std::istringstream words(text);
        std::vector<std::string> arguments;
        for (std::string word; words >> word;)
            arguments.push_back(word);
        const ParsedArguments parsed = parseCliArguments(arguments);
        EXPECT_TRUE(parsed.ok()) << text << ": " << parsed.error;
        ++examples;
    }
    EXPECT_GT(examples, 0) << "no example found";
}

// ---- the completion ------------------------------------------------------------

// What the completion offers for the words typed so far (the last one
// being completed), through bash and the bash-completion library as an
// interactive shell would.
std::set<std::string> offered(const std::vector<std::string> &typed)
{
    // Each typed word is single-quoted into a bash array. An empty last word ('') means a fresh
    // word is being completed.
    std::string words;
    for (const std::string &word : typed)
        words += " '" + word + "'";
    // It sets the COMP_* variables bash gives a completion function, with the cursor at the end of
    // the line. It calls _ctrltool_cli directly and prints COMPREPLY one entry per line.
    const std::string script =
        "source /usr/share/bash-completion/bash_completion\n"
        "source '" + kCompletion + "'\n"
        "COMP_WORDS=(" + words + ")\n"
        "COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 ))\n"
        "COMP_LINE=\"${COMP_WORDS[*]}\"\n"
        "COMP_POINT=${#COMP_LINE}\n"
        "COMPREPLY=()\n"
        "_ctrltool_cli\n"
        "printf '%s\\n' \"${COMPREPLY[@]}\"\n";
    QProcess bash;
    // Waits up to 30 s. A nonzero bash exit fails the test with bash's error output.
    bash.start("bash", {"-c", QString::fromStdString(script)});
    EXPECT_TRUE(bash.waitForFinished(30000));
    EXPECT_EQ(bash.exitCode(), 0) << bash.readAllStandardError().toStdString();
    std::set<std::string> result;
    for (const QByteArray &line : bash.readAllStandardOutput().split('\n'))
        if (!line.isEmpty())
            result.insert(line.toStdString());
    return result;
}

class CliCompletion : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, so a missing library reports one
        // clear line instead of many empty completions.
        ASSERT_TRUE(std::ifstream("/usr/share/bash-completion/bash_completion").good())
            << "the bash-completion package is missing (packaging/install-deps.sh installs it)";
    }
};

// After a command and "--", exactly the program-wide options plus that command's own must be
// offered, nothing more.
TEST_F(CliCompletion, OffersEachCommandItsOwnOptionsOnly)
{
    for (const CliCommandOptions &command : cliCommands()) {
        std::set<std::string> expected(cliProgramOptions().begin(), cliProgramOptions().end());
        expected.insert(command.options.begin(), command.options.end());
        EXPECT_EQ(offered({"ctrltool_cli", command.name, "--"}), expected) << command.name;
    }
    // The command found behind the program's options and their values.
    EXPECT_EQ(offered({"ctrltool_cli", "--device", "1234", "info", "--l"}), std::set<std::string>{})
        << "--layout after info";
}

TEST_F(CliCompletion, OffersTheCommandsAndTheirWords)
{
    std::set<std::string> names;
    for (const CliCommandOptions &command : cliCommands()) {
        names.insert(command.name);
        if (!command.words.empty())
            EXPECT_EQ(offered({"ctrltool_cli", command.name, ""}),
                      std::set<std::string>(command.words.begin(), command.words.end()))
                << command.name;
    }
    // A fresh word after the program, or after a program option that takes no value, offers
    // exactly the command names.
    EXPECT_EQ(offered({"ctrltool_cli", ""}), names);
    EXPECT_EQ(offered({"ctrltool_cli", "--no-wait", ""}), names);
}

} // namespace
