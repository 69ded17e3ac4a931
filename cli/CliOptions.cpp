/*
 * Holds the command-line grammar as static tables that parseCliArguments reads, mainly through
 * commandTakes. Each table is built once, on its first call, and returned by reference, so every
 * caller shares the one copy. commandTakes lets a program-wide option through before it looks at
 * the command's own list.
 */
#include "cli/CliOptions.h"

#include "cli/ExitStatus.h"

#include <algorithm>

const std::vector<CliCommandOptions> &cliCommands()
{
    // The order here is the order --help lists the commands. An option missing from an entry's
    // third list is refused for that command by parseCliArguments.
    static const std::vector<CliCommandOptions> commands = {
        {"info", {}, {"--json", "--all"}},
        {"frame", {"raw", "threshold"}, {"--png"}},
        {"test-lines", {}, {"--json", "--png", "--all"}},
        {"set", {"touch", "filter", "threshold", "size"}, {"--layout"}},
        {"params", {"export", "load"}, {}},
        {"update", {}, {"--json", "--file", "--force", "--all"}},
        {"history", {"push"}, {"--json", "--since", "--limit", "--dry-run", "--new-station", "--server", "--station"}},
        {"list", {}, {"--json"}},
    };
    return commands;
}

const std::vector<std::string> &cliProgramOptions()
{
    // --record, --replay and --replay-speed are taken before the command is
    // parsed (transport/BackendChoice.h), by every command alike.
    static const std::vector<std::string> options = {"--device", "--no-wait", "--help",
                                                     "--version", "--record", "--replay",
                                                     "--replay-speed"};
    return options;
}

const std::vector<std::string> &cliValueOptions()
{
    static const std::vector<std::string> options = {
        "--device", "--record", "--replay", "--replay-speed", "--file", "--layout",
        "--since",  "--limit",  "--station", "--png"};
    return options;
}

const std::vector<int> &cliExitStatuses()
{
    static const std::vector<int> statuses = {ExitSuccess, ExitBrokenLines, ExitBadInput,
                                              ExitNoController, ExitFailed};
    return statuses;
}

bool commandTakes(const std::string &command, const std::string &option)
{
    const std::vector<std::string> &common = cliProgramOptions();
    if (std::find(common.begin(), common.end(), option) != common.end())
        return true;
    for (const CliCommandOptions &entry : cliCommands()) {
        // An unknown command name matches no entry and falls through to the final false.
        if (entry.name == command)
            return std::find(entry.options.begin(), entry.options.end(), option)
                   != entry.options.end();
    }
    return false;
}
