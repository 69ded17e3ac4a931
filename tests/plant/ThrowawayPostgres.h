#pragma once

#include <string>

// A PostgreSQL server of the test's own: a fresh cluster in a temporary
// folder, on a loopback port and a Unix socket in that folder, run by an
// unprivileged user when the test runs as root (the server refuses root).
// Everything it holds goes when it is destroyed; a signal that ends the
// test program (a ctest timeout's SIGTERM, a crash) stops the server too.
//
// Local connections are trusted; over TCP the superuser is trusted too, and
// every other role must give its password (SCRAM), so that a wrong one in a
// PGPASSFILE is refused as a plant's server would.
class ThrowawayPostgres {
public:
    ThrowawayPostgres() = default;
    ~ThrowawayPostgres();
    ThrowawayPostgres(const ThrowawayPostgres &) = delete;
    ThrowawayPostgres &operator=(const ThrowawayPostgres &) = delete;

    // initdb and start. False, with the reason in `why`, where PostgreSQL
    // is not installed or would not start. `durable`: commits are synced to
    // disk as on a plant's server (the tests go without).
    bool start(std::string &why, bool durable = false);
    // Stops at once, as a crash would: open connections are cut, open
    // transactions lost.
    bool kill();
    bool restart();

    // Over the Unix socket, as the superuser.
    std::string socketConnection(const std::string &database) const;
    // Over TCP on 127.0.0.1, as `user`.
    std::string tcpConnection(const std::string &database, const std::string &user) const;

    // Runs `sql` as the superuser; false with the server's message in `error`.
    bool sql(const std::string &database, const std::string &sql, std::string &error) const;
    // A database of its own for each test.
    std::string newDatabase();

    const std::string &folder() const { return folder_; }
    // The postmaster's process, 0 when it is not running.
    int pid() const { return pid_; }

private:
    bool run(const std::string &tool, const std::string &arguments) const;
    bool startServer();

    std::string folder_;
    std::string bin_;
    int port_ = 0;
    int pid_ = 0;
    int databases_ = 0;
    bool running_ = false;
    bool durable_ = false;
};
