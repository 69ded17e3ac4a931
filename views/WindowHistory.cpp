/*
 * Stamps a history entry with the program name, then posts the rest to the controller thread,
 * which fills any still-empty identity fields from the controller record, lets the caller's fill
 * adjust the entry and appends it.
 */
#include "views/WindowHistory.h"

#include "history/HistoryPlace.h"
#include "link/ControllerState.h"
#include "sharing/ControllerThread.h"
#include "transport/Diagnostics.h"
#include "link/StatusCommands.h"

#include <QCoreApplication>

void recordFromWindow(HistoryEntry entry, HistoryFill fill)
{
    entry.program = QCoreApplication::applicationName().toStdString();
    auto append = [entry = std::move(entry), fill = std::move(fill)]() mutable {
        const ControllerState &state = ControllerState::instance();
        if (entry.controllerId.empty())
            entry.controllerId = controllerIdText();
        if (entry.product.empty())
            entry.product = state.firmwareName();
        if (entry.firmwareBefore.empty())
            entry.firmwareBefore =
                std::to_string(state.fwMajor) + "." + std::to_string(state.fwMinor);
        if (fill)
            fill(entry, state);
        std::string error;
        // A failed append is only written to diagnostics; the caller has already returned.
        if (!appendToHistory(entry, error))
            diag("%s\n", error.c_str());
    };
    ControllerThread::instance().postWrite(std::move(append));
}
