#pragma once

#include "cli/CliContext.h"
#include "cli/CliRequest.h"

#include <string>
#include <vector>

// update, test-lines and info with --all: the command on every attached
// controller at once. Each controller gets a run of this program of its own
// (--device with its path), watched by a thread here: its own lock, link,
// state record and history entry, so a controller that fails, hangs in its
// loader or is unplugged ends its own run and nobody else's.
//
// Progress (each run's standard error) is passed on a whole line at a time,
// prefixed by the controller's ID (its path when it told none). update and
// test-lines end with a table on standard output, a line per controller:
// ID, product, and what came of it ("1.5 -> 1.6", "all lines respond",
// "programmed, not back" when the run ended after the programming but before
// the controller came back, or the failure). info prints each run's lines
// prefixed the same way. With --json, any of the three prints one array of
// the runs' objects instead, each with its "path" (a run that printed none:
// path, id, status and error). The status is the worst of the runs'.
//
// A stop signal this program receives is passed on to every run
// (StopRequest.h), and a run outlives this program: killed, it leaves its
// runs to end on their own, their lines lost.
//
// `arguments` are the program's own, without its name: the runs get them
// without --all.
int runOnAllControllers(const std::vector<std::string> &arguments, const CliRequest &request,
                        const CliContext &context);

// In a run started by --all: tells the run that started it the ID and
// product the controller told during the run, so that its line names the
// controller by ID even when the first look could not ask it (busy, or in
// its loader). Nothing outside such a run, or when the controller told none.
void tellStartingRun();

// What one run ended with, for the table.
struct ControllerOutcome {
    std::string label;    // ID, or the path when the controller told none
    std::string product;  // "-" when not told
    int status = 0;
    std::string results;  // the run's standard output
    std::string lastError;  // its last error line, without the program's name
    // The run got as far as programming the firmware: whatever came after
    // (a signal, a controller slow to restart), the controller holds the
    // new image, and the table says so rather than "failed".
    bool programmed = false;
};

// One line of the closing table; the columns are as wide as the widest
// label and product of the table.
std::string outcomeLine(const ControllerOutcome &outcome, std::size_t labelWidth,
                        std::size_t productWidth);

// The worst of several exit statuses: a failure (4) over no controller (3)
// over bad input (2) over silent lines (1) over success.
int worstStatus(const std::vector<int> &statuses);
