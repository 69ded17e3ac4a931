#include "history/PlantWait.h"

#include <libpq-fe.h>

#include <future>
#include <memory>
#include <thread>

#include <poll.h>

namespace {

// How often a wait looks at the stop request: well inside the second a
// signal is promised an end in.
constexpr int kLookMs = 100;

bool asked(const PlantWaits &waits) { return waits.stopRequested && waits.stopRequested(); }

// One look at the socket: true when it became ready or the look is over.
void look(int socket, short events)
{
    pollfd descriptor{socket, events, 0};
    // EINTR (the stop signal itself) ends the look early, as it should.
    ::poll(&descriptor, 1, kLookMs);
}

} // namespace

PlantWaitEnd waitForConnection(pg_conn *connection, const PlantWaits &waits,
                               std::chrono::steady_clock::time_point deadline)
{
    PostgresPollingStatusType state = PGRES_POLLING_WRITING;
    while (true) {
        if (state == PGRES_POLLING_OK)
            return PlantWaitEnd::Ready;
        if (state == PGRES_POLLING_FAILED)
            return PlantWaitEnd::Failed;
        if (asked(waits))
            return PlantWaitEnd::Stopped;
        if (std::chrono::steady_clock::now() >= deadline)
            return PlantWaitEnd::TimedOut;
        look(PQsocket(connection), state == PGRES_POLLING_READING ? POLLIN : POLLOUT);
        state = PQconnectPoll(connection);
    }
}

PlantWaitEnd waitForResult(pg_conn *connection, const PlantWaits &waits,
                           std::chrono::steady_clock::time_point deadline)
{
    while (true) {
        // Asked before anything else: rows that arrive faster than they are
        // listed would never leave libpq busy.
        if (asked(waits))
            return PlantWaitEnd::Stopped;
        const int flushed = PQflush(connection);
        if (flushed < 0)
            return PlantWaitEnd::Failed;
        if (flushed == 0 && !PQisBusy(connection))
            return PlantWaitEnd::Ready;
        if (waits.limitSeconds > 0 && std::chrono::steady_clock::now() >= deadline)
            return PlantWaitEnd::TimedOut;
        look(PQsocket(connection), flushed == 1 ? POLLIN | POLLOUT : POLLIN);
        if (PQconsumeInput(connection) == 0)
            return PlantWaitEnd::Failed;
    }
}

void cancelRequest(pg_conn *connection)
{
    PGcancel *cancel = PQgetCancel(connection);
    if (cancel == nullptr)
        return;
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    // libpq's cancel connects anew and has no timeout of its own.
    std::thread([cancel, done] {
        char message[256];
        PQcancel(cancel, message, sizeof message);
        PQfreeCancel(cancel);
        done->set_value();
    }).detach();
    finished.wait_for(std::chrono::milliseconds(500));
}
