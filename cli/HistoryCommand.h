#pragma once

#include "cli/CliContext.h"
#include "cli/CliRequest.h"

struct HistoryEntry;

// history [--json] [--device ID]: what was done at this station, oldest
// first. Touches no controller.
int runHistory(const CliRequest &request, const CliContext &context);

// Appends the entry for this program; a history that cannot take it is
// told in one line on the error stream and changes nothing else: the
// command keeps its own result.
void recordInHistory(const CliContext &context, HistoryEntry entry);
