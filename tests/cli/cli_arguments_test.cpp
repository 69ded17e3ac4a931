/*
 * Checks parseCliArguments directly, with no program run. A line of words goes in and comes back
 * either as a one-line error or as a CliRequest. Refused cases only need their error to contain a
 * given fragment on a single line. Accepted cases compare each field of the parsed request against
 * one built from a default request by the helpers below. A last test feeds raw word lists holding
 * control characters and checks that the error quotes them in escaped form.
 */
#include "cli/CliRequest.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// Splits on whitespace by stream extraction, with no quoting, so a word can never hold a space or
// newline; the empty line gives no words, which is the "no command" case. Tests that need such
// characters build their word vectors by hand.
std::vector<std::string> words(const std::string &line)
{
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string word; in >> word;)
        out.push_back(word);
    return out;
}

// Arguments the program must refuse, and what the one-line error names.
struct RefusedCase {
    const char *arguments;
    // A fragment looked for anywhere in the error, not the whole message.
    const char *errorMentions;
};

// Lets gtest show a failing case by its quoted argument line instead of raw struct bytes.
void PrintTo(const RefusedCase &c, std::ostream *os) { *os << '"' << c.arguments << '"'; }

class RefusedArguments : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedArguments, NameWhatIsWrong)
{
    const ParsedArguments parsed = parseCliArguments(words(GetParam().arguments));
    // An error must exist before its wording is checked; ASSERT stops the case so find never runs
    // on a success.
    ASSERT_FALSE(parsed.ok());
    EXPECT_NE(parsed.error.find(GetParam().errorMentions), std::string::npos) << parsed.error;
    // A newline in the error would let the message span lines, so one line is a rule of every
    // refusal.
    EXPECT_EQ(parsed.error.find('\n'), std::string::npos) << "one line";
}

// Overflow must be reported as out of range, never wrapped into it: 4294967297 taken modulo 2^32
// is 1, a valid limit, so a parser that wraps 32-bit values would accept it. A leading minus or an
// exponent is "not a number" rather than out of range, so only plain digits count as numbers.
INSTANTIATE_TEST_SUITE_P(
    Cli, RefusedArguments,
    ::testing::Values(RefusedCase{"", "no command"},
                      RefusedCase{"status", "unknown command 'status'"},
                      RefusedCase{"--verbose info", "unknown option '--verbose'"},
                      RefusedCase{"info now", "unexpected argument 'now'"},
                      RefusedCase{"frame", "raw or threshold"},
                      RefusedCase{"frame signal", "unknown frame 'signal'"},
                      RefusedCase{"frame raw threshold", "unexpected argument 'threshold'"},
                      RefusedCase{"frame raw --json", "unknown option '--json'"},
                      RefusedCase{"test-lines 7", "unexpected argument '7'"},
                      RefusedCase{"set", "touch, filter, threshold or size"},
                      RefusedCase{"set brightness 3", "unknown setting 'brightness'"},
                      RefusedCase{"set touch", "value is missing"},
                      RefusedCase{"set touch yes", "'yes' is not on or off"},
                      RefusedCase{"set filter 0", "'0' is not a filter"},
                      RefusedCase{"set filter 3", "'3' is not a filter"},
                      RefusedCase{"set threshold 3", "3 is out of range 4..30"},
                      RefusedCase{"set threshold 31", "31 is out of range 4..30"},
                      RefusedCase{"set threshold 99999999999999", "out of range 4..30"},
                      RefusedCase{"set threshold -5", "'-5' is not a number"},
                      RefusedCase{"set threshold 1e1", "'1e1' is not a number"},
                      RefusedCase{"set size 301 --layout base", "301 exceeds the supported range"},
                      RefusedCase{"set size 99999999999 --layout base", "exceeds the supported"},
                      RefusedCase{"set size 12a --layout base", "'12a' is not a foil size"},
                      RefusedCase{"set size 1.5 --layout side", "'1.5' is not a foil size"},
                      RefusedCase{"set size +5 --layout side", "'+5' is not a foil size"},
                      RefusedCase{"set size 120", "--layout base or side is required"},
                      RefusedCase{"set size 120 --layout top", "unknown layout 'top'"},
                      RefusedCase{"set threshold 10 --layout base", "--layout goes with set size"},
                      RefusedCase{"set touch on off", "unexpected argument 'off'"},
                      RefusedCase{"params", "export FILE or load FILE"},
                      RefusedCase{"params import a.conf", "unknown action 'import'"},
                      RefusedCase{"params load", "file name is missing"},
                      RefusedCase{"params export a.conf b.conf", "unexpected argument 'b.conf'"},
                      RefusedCase{"update --file", "--file needs a value"},
                      RefusedCase{"update --file=", "--file needs a value"},
                      RefusedCase{"update image.bin", "unexpected argument 'image.bin'"},
                      RefusedCase{"info --file image.bin", "unknown option '--file'"},
                      RefusedCase{"update --force", "--force goes with update --file only"},
                      RefusedCase{"frame raw --force", "--force goes with update --file only"},
                      RefusedCase{"list --file x", "list: unknown option '--file'"},
                      RefusedCase{"list extra", "list: unexpected argument 'extra'"},
                      RefusedCase{"history --device", "--device needs a value"},
                      RefusedCase{"history all", "unexpected argument 'all'"},
                      // Past the range, and past what an int holds where a
                      // wrapped product would land back inside it.
                      RefusedCase{"history --limit 1000000001", "'1000000001' is not a number from 1 to 1000000000"},
                      RefusedCase{"history --limit 4294967297", "'4294967297' is not a number from 1 to 1000000000"},
                      RefusedCase{"history --limit 6442450944", "'6442450944' is not a number from 1 to 1000000000"},
                      RefusedCase{"history --limit 99999999999999999999", "is not a number from 1 to 1000000000"},
                      RefusedCase{"frame raw --all", "frame: unknown option '--all'"},
                      RefusedCase{"set touch on --all", "set: unknown option '--all'"},
                      RefusedCase{"list --all", "list: unknown option '--all'"},
                      RefusedCase{"--device 12345678 update --all", "--all and --device exclude"},
                      RefusedCase{"bogus --help", "unknown command 'bogus'"}));

// Arguments the program takes, and the request they make.
struct AcceptedCase {
    const char *arguments;
    // Fields no case sets keep their CliRequest default, so the default is also what the parser
    // must leave in them.
    CliRequest expected;
};

// Only the command is set. "frame raw" expects exactly this, so parsing raw must leave frame at
// its default value.
CliRequest request(CliCommand command)
{
    CliRequest r;
    r.command = command;
    return r;
}

// A layout of 0 stands for no --layout. The accepted cases expect the layout word folded to an
// upper-case letter, so "Side" gives 'S' and "BASE" gives 'B'.
CliRequest setting(Setting what, int value, char layout = 0)
{
    CliRequest r = request(CliCommand::Set);
    r.setting = what;
    r.value = value;
    r.layout = layout;
    return r;
}

// Takes the request by value and returns the edited copy, so a case can be written as one
// expression inside Values with a lambda that sets the fields it differs in.
template <class Edit>
CliRequest with(CliRequest r, Edit edit)
{
    edit(r);
    return r;
}

void PrintTo(const AcceptedCase &c, std::ostream *os) { *os << '"' << c.arguments << '"'; }

class AcceptedArguments : public ::testing::TestWithParam<AcceptedCase> {};

TEST_P(AcceptedArguments, GiveTheRequest)
{
    // ASSERT because on a refusal the request fields mean nothing, and the error is shown instead.
    const ParsedArguments parsed = parseCliArguments(words(GetParam().arguments));
    ASSERT_TRUE(parsed.ok()) << parsed.error;
    const CliRequest &got = parsed.request;
    const CliRequest &want = GetParam().expected;
    // Fields are compared one by one so a failure names the field. A field added to CliRequest
    // goes unchecked until it is listed here too.
    EXPECT_EQ(got.command, want.command);
    EXPECT_EQ(got.help, want.help);
    EXPECT_EQ(got.noWait, want.noWait);
    EXPECT_EQ(got.json, want.json);
    EXPECT_EQ(got.frame, want.frame);
    EXPECT_EQ(got.setting, want.setting);
    EXPECT_EQ(got.value, want.value);
    EXPECT_EQ(got.layout, want.layout);
    EXPECT_EQ(got.file, want.file);
    EXPECT_EQ(got.force, want.force);
    EXPECT_EQ(got.device, want.device);
    EXPECT_EQ(got.all, want.all);
    EXPECT_EQ(got.since, want.since);
    EXPECT_EQ(got.hasSince, want.hasSince);
    EXPECT_EQ(got.limit, want.limit);
}

// Seconds from the start of the Unix count, with hasSince telling a given 0 from none. The
// earliest case expects -62167219200, which is 719528 days of 86400 seconds before the count
// starts. The case with a clock time and no zone expects 1797499800: 20804 whole days plus 34200
// seconds, or 9 h 30, so the time is read as UTC with no local offset.
CliRequest since(long long seconds)
{
    CliRequest r = request(CliCommand::History);
    r.since = seconds;
    r.hasSince = true;
    return r;
}

// These cases fix how the parser reads its input. Options may stand before or after the command,
// and take their value either as the next word or after '='. "--" ends options, so "-odd.conf" is
// a file name. Help is taken before the rest is checked, and "params --help" reports ParamsExport
// as its command.
INSTANTIATE_TEST_SUITE_P(
    Cli, AcceptedArguments,
    ::testing::Values(
        AcceptedCase{"info", request(CliCommand::Info)},
        AcceptedCase{"info --json", with(request(CliCommand::Info), [](CliRequest &r) { r.json = true; })},
        AcceptedCase{"--no-wait info", with(request(CliCommand::Info), [](CliRequest &r) { r.noWait = true; })},
        AcceptedCase{"frame threshold",
                     with(request(CliCommand::Frame), [](CliRequest &r) { r.frame = FrameKind::Threshold; })},
        AcceptedCase{"frame raw", request(CliCommand::Frame)},
        AcceptedCase{"test-lines", request(CliCommand::TestLines)},
        AcceptedCase{"set touch off", setting(Setting::Touch, 0)},
        AcceptedCase{"set touch on", setting(Setting::Touch, 1)},
        AcceptedCase{"set filter 2", setting(Setting::Filter, 2)},
        AcceptedCase{"set threshold 4", setting(Setting::Threshold, 4)},
        AcceptedCase{"set threshold 30", setting(Setting::Threshold, 30)},
        // The window's foil size: digits only, leading zeros and 0 taken.
        AcceptedCase{"set size 007 --layout Side", setting(Setting::FoilSize, 7, 'S')},
        AcceptedCase{"set size 300 --layout=base", setting(Setting::FoilSize, 300, 'B')},
        AcceptedCase{"set size --layout BASE 0", setting(Setting::FoilSize, 0, 'B')},
        AcceptedCase{"params export out.conf",
                     with(request(CliCommand::ParamsExport), [](CliRequest &r) { r.file = "out.conf"; })},
        AcceptedCase{"params load -- -odd.conf",
                     with(request(CliCommand::ParamsLoad), [](CliRequest &r) { r.file = "-odd.conf"; })},
        AcceptedCase{"update", request(CliCommand::Update)},
        AcceptedCase{"update --file fw.bin",
                     with(request(CliCommand::Update), [](CliRequest &r) { r.file = "fw.bin"; })},
        AcceptedCase{"update --file=fw.bin",
                     with(request(CliCommand::Update), [](CliRequest &r) { r.file = "fw.bin"; })},
        AcceptedCase{"update --force --file fw.bin", with(request(CliCommand::Update), [](CliRequest &r) {
                         r.file = "fw.bin";
                         r.force = true;
                     })},
        AcceptedCase{"update --all --file fw.bin", with(request(CliCommand::Update), [](CliRequest &r) {
                         r.file = "fw.bin";
                         r.all = true;
                     })},
        AcceptedCase{"test-lines --all",
                     with(request(CliCommand::TestLines), [](CliRequest &r) { r.all = true; })},
        AcceptedCase{"--all info --json", with(request(CliCommand::Info), [](CliRequest &r) {
                         r.json = true;
                         r.all = true;
                     })},
        AcceptedCase{"history", request(CliCommand::History)},
        AcceptedCase{"history --json --device 12345678",
                     with(request(CliCommand::History), [](CliRequest &r) {
                         r.json = true;
                         r.device = "12345678";
                     })},
        AcceptedCase{"history --limit 1000000000",
                     with(request(CliCommand::History), [](CliRequest &r) { r.limit = 1000000000; })},
        // The start of the count and the days before it are times like any other.
        AcceptedCase{"history --since 1970-01-01", since(0)},
        AcceptedCase{"history --since 1969-12-31T23:59:59Z", since(-1)},
        AcceptedCase{"history --since 0000-01-01", since(-62167219200)},
        AcceptedCase{"history --since 2026-12-17T09:30", since(1797499800)},
        // --device picks the controller of any command, by path or ID.
        AcceptedCase{"--device 12345679 info --json", with(request(CliCommand::Info), [](CliRequest &r) {
                         r.json = true;
                         r.device = "12345679";
                     })},
        AcceptedCase{"frame raw --device=sim://controller1/1/col02",
                     with(request(CliCommand::Frame), [](CliRequest &r) { r.device = "sim://controller1/1/col02"; })},
        AcceptedCase{"list --json", with(request(CliCommand::List), [](CliRequest &r) { r.json = true; })},
        // Help needs no valid rest: it is asked before the arguments are.
        AcceptedCase{"--help", with(request(CliCommand::None), [](CliRequest &r) { r.help = true; })},
        AcceptedCase{"frame --help", with(request(CliCommand::Frame), [](CliRequest &r) { r.help = true; })},
        AcceptedCase{"set size -h", with(request(CliCommand::Set), [](CliRequest &r) { r.help = true; })},
        AcceptedCase{"params --help",
                     with(request(CliCommand::ParamsExport), [](CliRequest &r) { r.help = true; })}));

// An argument quoted in an error is escaped: a newline in it cannot start a
// line that looks like the program's own.
TEST(QuotedArguments, CannotForgeALine)
{
    // Each word list must be refused: an unexpected frame argument, an unknown option, an invalid
    // filter and an unknown command, so each error quotes the offending word.
    const std::vector<std::vector<std::string>> cases = {
        {"frame", "raw\nctrltool_cli: all lines respond"},
        {"--\r\x1b[2Jinfo"},
        {"set", "filter", "1\n"},
        {"it's\\"},
    };
    // The expected quotings by index: newline as \n, carriage return as \r, escape as \x1B, and
    // quote and backslash escaped with a backslash so the quoted span cannot be closed early.
    const std::vector<std::string> shown = {
        "'raw\\nctrltool_cli: all lines respond'",
        "'--\\r\\x1B[2Jinfo'",
        "'1\\n'",
        "'it\\'s\\\\'",
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const ParsedArguments parsed = parseCliArguments(cases[i]);
        ASSERT_FALSE(parsed.ok());
        EXPECT_NE(parsed.error.find(shown[i]), std::string::npos) << parsed.error;
        // Every byte must be at least 0x20, so no raw control character reaches the terminal.
        // Bytes from 0x80 up pass because of the unsigned cast.
        for (const char c : parsed.error)
            EXPECT_GE(static_cast<unsigned char>(c), 0x20) << parsed.error;
    }
}

} // namespace
