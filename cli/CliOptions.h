#pragma once

#include <string>
#include <vector>

// The command line the program parses, as one table: the parser refuses an
// option the table does not give the command, and the manual page and the
// bash completion are held to the same table by a test.
struct CliCommandOptions {
    std::string name;                // "info", "frame", ...
    std::vector<std::string> words;  // the words that may follow it ("raw", "threshold")
    std::vector<std::string> options;  // its own options, the program's own aside
};

// Every command, in the order --help lists them.
const std::vector<CliCommandOptions> &cliCommands();

// The options every command takes (--device, --no-wait, --help, ...).
const std::vector<std::string> &cliProgramOptions();

// The options that are followed by a value.
const std::vector<std::string> &cliValueOptions();

// The exit statuses, 0 first.
const std::vector<int> &cliExitStatuses();

// Whether `command` takes `option`, the program's own included.
bool commandTakes(const std::string &command, const std::string &option);
