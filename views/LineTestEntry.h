#pragma once

#include "history/HistoryEntry.h"
#include "views/BrokenLineVerdict.h"

// The station history's entry for a broken-line test that reached a
// verdict, the same from the window and from the command-line program:
// "passed" or "lines silent", status 0 or 1, and the silent lines as
// "TX 7, RX 3". Who, what and when are the caller's to fill in.
HistoryEntry lineTestEntry(const BrokenLineVerdict &verdict);
