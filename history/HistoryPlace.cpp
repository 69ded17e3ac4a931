#include "history/HistoryPlace.h"

#include "history/HistoryEntry.h"
#include "history/HistoryStore.h"
#include "settings/SettingsFile.h"

#include <atomic>
#include <cstdlib>
#include <ctime>

std::string historyPath()
{
    const std::string configured = SettingsFile::instance().value("HISTORY_FILE");
    if (!configured.empty())
        return configured;
    const char *state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/')
        return std::string(state) + "/ctrltool/history.sqlite";
    const char *home = std::getenv("HOME");
    return std::string(home != nullptr ? home : ".") + "/.local/state/ctrltool/history.sqlite";
}

namespace {
std::atomic<bool> historyLeftAlone{false};
} // namespace

void leaveHistoryAlone() { historyLeftAlone = true; }

bool appendToHistory(HistoryEntry entry, std::string &error)
{
    if (historyLeftAlone)
        return true;
    entry.time = static_cast<std::int64_t>(std::time(nullptr));
    const HistoryStore store(historyPath());
    std::string why;
    if (store.append(entry, why))
        return true;
    error = "history: " + store.path() + ": " + why + "; the entry was not stored";
    return false;
}
