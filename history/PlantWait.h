#pragma once

#include <chrono>
#include <functional>

struct pg_conn;

// Every wait on the plant's server, bounded and stoppable: libpq is driven
// without blocking, and between looks at its socket the stop request is
// asked, so a signal ends a push or a listing within a fraction of a second
// whatever the server does (a lock held by another session, a backend
// stopped in a debugger, a cable pulled).

struct PlantWaits {
    std::function<bool()> stopRequested;
    // The longest one request may take; 0: as long as it runs (a listing
    // the reader pages through).
    int limitSeconds = 0;
};

enum class PlantWaitEnd { Ready, Stopped, TimedOut, Failed };

// Until the connection libpq started is made or has failed, at most until
// `deadline` (libpq keeps no connect_timeout of its own when it is driven
// this way).
PlantWaitEnd waitForConnection(pg_conn *connection, const PlantWaits &waits,
                               std::chrono::steady_clock::time_point deadline);

// Until what was sent is out and libpq holds a whole result (or a row, in
// single-row mode). `deadline` bounds it where the waits set a limit.
PlantWaitEnd waitForResult(pg_conn *connection, const PlantWaits &waits,
                           std::chrono::steady_clock::time_point deadline);

// Asks the server to give up the request in progress, waiting for that at
// most half a second: a server that cannot be reached is left to find the
// closed connection itself.
void cancelRequest(pg_conn *connection);
