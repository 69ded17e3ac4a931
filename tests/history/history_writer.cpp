// Appends COUNT entries to the history file PATH, one transaction each, as
// the programs of a station do: entry i of writer NAME has the controller ID
// "NAME-i" and every other field derived from it, so a reader can tell a
// whole entry from a torn one. COUNT 0: until killed.
#include "history/HistoryStore.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: history_writer PATH NAME COUNT\n");
        return 2;
    }
    const HistoryStore store(argv[1]);
    const std::string name = argv[2];
    const long count = std::strtol(argv[3], nullptr, 10);
    for (long i = 0; count == 0 || i < count; ++i) {
        HistoryEntry entry;
        entry.time = 1700000000 + i;
        entry.program = name;
        entry.action = "update";
        entry.controllerId = name + "-" + std::to_string(i);
        entry.product = "KVBR2";
        entry.firmwareBefore = "1." + std::to_string(i % 100);
        entry.firmwareAfter = "2." + std::to_string(i % 100);
        entry.outcome = "updated";
        entry.status = 64;
        entry.detail = static_cast<int>(i % 1000);
        entry.silentLines = std::string(static_cast<std::size_t>(i % 200), 'x');
        std::string error;
        if (!store.append(entry, error)) {
            std::fprintf(stderr, "%s: %s\n", name.c_str(), error.c_str());
            return 1;
        }
        if (count == 0 && i == 0) {
            // The first entry is in: the test may kill from now on.
            std::printf("started\n");
            std::fflush(stdout);
        }
    }
    return 0;
}
