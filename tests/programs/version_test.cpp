// --version is what packagers, bench scripts and support ask first, and
// --help what a newcomer types. Both must answer on a machine with no display
// and no controller: nothing of Qt's window system may be needed for them,
// and nothing may be sent anywhere.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <tuple>
#include <sys/wait.h>

namespace {

const char *const kPrograms[] = {CTRL_PROGRAMS};

struct ProgramOutput {
    std::string out;
    int status = -1;
};

// The display and the platform plugin are taken away: a program that set up
// its window system before answering fails here instead of printing.
ProgramOutput runWithoutDisplay(const std::string &program, const std::string &arguments)
{
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb '" +
                                program + "' " + arguments + " 2>/dev/null";
    ProgramOutput run;
    FILE *pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return run;
    std::array<char, 256> buffer{};
    std::size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        run.out.append(buffer.data(), n);
    const int raw = ::pclose(pipe);
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return run;
}

std::string baseName(const std::string &path) { return path.substr(path.rfind('/') + 1); }

class ProgramVersion : public ::testing::TestWithParam<const char *> {};


TEST_P(ProgramVersion, PrintsNameAndVersionWithoutADisplay)
{
    const std::string program = GetParam();
    const ProgramOutput run = runWithoutDisplay(program, "--version");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, baseName(program) + " " + CTRL_PROGRAM_VERSION + "\n");
}

INSTANTIATE_TEST_SUITE_P(EveryProgram, ProgramVersion, ::testing::ValuesIn(kPrograms),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                             return baseName(info.param);
                         });

// The window programs have a handful of options of their own; the rest of
// the command line is Qt's. Their usage says so, on standard output, and no
// window opens (without a display one could not).
class WindowProgramHelp
    : public ::testing::TestWithParam<std::tuple<const char *, const char *>> {};

TEST_P(WindowProgramHelp, PrintsTheUsageWithoutADisplay)
{
    const std::string program = std::get<0>(GetParam());
    const ProgramOutput run = runWithoutDisplay(program, std::get<1>(GetParam()));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.rfind("Usage: " + baseName(program) + " [--device PATH|ID]", 0), 0u) << run.out;
    for (const char *option : {"--record FILE", "--replay FILE", "--replay-speed N", "--version",
                               "-h, --help", "Other arguments go to Qt"})
        EXPECT_NE(run.out.find(option), std::string::npos) << option;
}

INSTANTIATE_TEST_SUITE_P(
    WindowPrograms, WindowProgramHelp,
    ::testing::Combine(::testing::Values(kPrograms[0], kPrograms[1], kPrograms[2], kPrograms[3]),
                       ::testing::Values("--help", "-h")),
    [](const ::testing::TestParamInfo<std::tuple<const char *, const char *>> &info) {
        return baseName(std::get<0>(info.param)) +
               (std::string(std::get<1>(info.param)) == "-h" ? "_h" : "_help");
    });

// Among other words the version still wins, and a misspelt option is no
// version: it is refused as bad usage.
TEST(CliVersion, WinsOverACommandAndRefusesAMisspelling)
{
    const std::string cli = kPrograms[5];
    ASSERT_EQ(baseName(cli), "ctrltool_cli_sim");
    const ProgramOutput beside = runWithoutDisplay(cli, "update --file x.bin --version");
    EXPECT_EQ(beside.status, 0);
    EXPECT_EQ(beside.out, std::string("ctrltool_cli_sim ") + CTRL_PROGRAM_VERSION + "\n");
    const ProgramOutput misspelt = runWithoutDisplay(cli, "--versoin");
    EXPECT_EQ(misspelt.status, 2);
    EXPECT_EQ(misspelt.out, "");
}

} // namespace
