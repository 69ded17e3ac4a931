#include "history/HistoryPlace.h"

#include "history/HistoryEntry.h"
#include "history/HistoryPending.h"
#include "history/HistoryStore.h"
#include "settings/SettingsFile.h"
#include "settings/SettingsPlaces.h"

#include <atomic>
#include <climits>
#include <ctime>

#include <unistd.h>

namespace {

std::atomic<bool> historyLeftAlone{false};

std::string settingsFolderOf(const std::string &file)
{
    const std::size_t slash = file.rfind('/');
    if (slash != std::string::npos)
        return slash == 0 ? "/" : file.substr(0, slash);
    // The working directory's kvctrl.conf: its folder is where the program
    // started, fixed now so a later change of directory does not move it.
    char here[PATH_MAX];
    return ::getcwd(here, sizeof here) != nullptr ? std::string(here) : std::string(".");
}

// A relative HISTORY_FILE belongs to the settings file that named it: a
// bench folder's kvctrl.conf keeps its history beside it, and the machine's
// names one place for every working directory.
std::string configuredHistoryFile()
{
    const std::string value = SettingsFile::instance().value("HISTORY_FILE");
    if (value.empty() || value[0] == '/')
        return value;
    const std::vector<std::string> places = settingsFilePlaces("kvctrl.conf");
    for (auto place = places.rbegin(); place != places.rend(); ++place) {
        if (SettingsFile(*place).value("HISTORY_FILE") == value)
            return settingsFolderOf(*place) + "/" + value;
    }
    return value;
}

} // namespace

std::string historyPath()
{
    const std::string configured = configuredHistoryFile();
    if (!configured.empty())
        return configured;
    const std::string state = stateDirectory();
    // No home folder at all (an account without one): the working
    // directory is all there is.
    return (state.empty() ? std::string(".") : state) + "/history.sqlite";
}

void leaveHistoryAlone() { historyLeftAlone = true; }

HistoryOutcome storeInHistory(HistoryEntry entry, int busyWaitMs, std::string &message)
{
    if (historyLeftAlone)
        return HistoryOutcome::Stored;
    entry.time = static_cast<std::int64_t>(std::time(nullptr));
    const HistoryStore store(historyPath(), busyWaitMs);
    std::string why;
    if (store.append(entry, why))
        return HistoryOutcome::Stored;
    std::string queueProblem;
    if (history_pending::queue(store.path(), entry, queueProblem)) {
        message = "history: " + store.path() + ": " + why + "; the entry waits in "
                  + history_pending::pathFor(store.path()) + " and goes in with the next one stored";
        return HistoryOutcome::Queued;
    }
    message = "history: " + store.path() + ": " + why + "; the entry was not stored ("
              + queueProblem + ")";
    return HistoryOutcome::Lost;
}

bool appendToHistory(HistoryEntry entry, std::string &error)
{
    return storeInHistory(std::move(entry), kWindowHistoryWaitMs, error) == HistoryOutcome::Stored;
}
