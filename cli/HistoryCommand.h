#pragma once

#include "cli/CliContext.h"
#include "cli/CliRequest.h"

struct HistoryEntry;

// history [--json] [--device ID] [--since TIME] [--limit N]: what was done
// at this station, oldest first. Touches no controller.
int runHistory(const CliRequest &request, const CliContext &context);

// Appends the entry for this program. An entry the file cannot take waits
// beside it for the next one; either way a line on the error stream says
// so. False only when the entry is lost altogether.
bool recordInHistory(const CliContext &context, HistoryEntry entry);

// A command's status once its entry was or was not kept: a journal of
// record that misses an entry is a failure a script must hear about, so a
// run that otherwise ended well ends with status 4.
int statusWithHistory(int status, bool entryKept);
