#pragma once

#include "cli/CliRequest.h"

#include <string>

// The --help text of a command, or of the program for CliCommand::None.
std::string cliUsage(const std::string &program, CliCommand command);
