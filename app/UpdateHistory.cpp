/*
 * Turns a finished firmware update into a station history entry. The earlier version comes from
 * the snapshot taken before the update, and the later version is filled in on success by a
 * callback that reads the controller state.
 */
#include "app/UpdateHistory.h"

#include "sharing/ControllerSnapshot.h"
#include "link/ControllerState.h"
#include "update/UpdateThread.h"
#include "views/WindowHistory.h"

#include <string>

void recordUpdateInHistory(const UpdateOutcome &outcome, const ControllerSnapshot &before)
{
    HistoryEntry entry;
    entry.action = "update";
    entry.product = outcome.firmwareName;
    entry.firmwareBefore = std::to_string(before.fwMajor) + "." + std::to_string(before.fwMinor);
    entry.status = outcome.status;
    entry.detail = outcome.detail;
    const bool updated = outcome.status == StatusUpdated;
    entry.outcome = updated ? "updated" : "failed";
    // The callback captures only the bool, since it runs later on the controller thread; after a
    // failure firmwareAfter is left as HistoryEntry sets it.
    recordFromWindow(std::move(entry), [updated](HistoryEntry &e, const ControllerState &state) {
        if (updated)
            e.firmwareAfter =
                std::to_string(state.serverMajor) + "." + std::to_string(state.serverMinor);
    });
}
