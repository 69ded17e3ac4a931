#pragma once

#include "cli/CliContext.h"

#include <string>
#include <vector>

// One run of the command-line program: `arguments` without the program
// name. Returns the exit status (ExitStatus.h).
int runCli(const std::vector<std::string> &arguments, const CliContext &context);
