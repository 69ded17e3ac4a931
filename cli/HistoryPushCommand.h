#pragma once

#include "cli/CliContext.h"
#include "cli/CliRequest.h"

// history push [--dry-run]: this station's rows that the plant's database
// (HISTORY_SERVER) has not acknowledged yet, sent and then acknowledged in
// the history file. A server that cannot be reached leaves them for the
// next push: one line on the error stream, status 4.
int runHistoryPush(const CliRequest &request, const CliContext &context);

// history --server [--json] [--device ID] [--station S] [--since TIME]:
// the plant's rows, in the local listing's forms with each row's station.
int runHistoryServer(const CliRequest &request, const CliContext &context);
