#pragma once

#include "cli/CliContext.h"
#include "cli/CliRequest.h"

// frame raw|threshold: one frame as CSV.
int runFrame(const CliRequest &request, const CliContext &context);
// test-lines: the broken-line test and its verdict lines.
int runTestLines(const CliRequest &request, const CliContext &context);
