#include "tests/plant/ThrowawayPostgres.h"

#include "tests/support/ChildProcess.h"

#include <libpq-fe.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <utility>

#include <arpa/inet.h>
#include <pwd.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const char kBin[] = "/usr/lib/postgresql/15/bin";
const char kUnprivileged[] = "nobody";
constexpr int kToolTimeoutMs = 60000;

// A port nobody listens on now; the server takes it a moment later. Another
// program may take it between: then the start fails and a new one is tried.
int freePort()
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0)
        return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(s, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
        && ::getsockname(s, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(s);
    return port;
}

// The servers running now, for a signal that ends the test program (a
// ctest timeout, a Ctrl-C): they would outlive it, each holding a port and
// a cluster, with nothing left to stop them.
constexpr int kMaxServers = 8;
std::atomic<pid_t> runningServers[kMaxServers];
// Who started each: a forked copy of the program stops only its own.
std::atomic<pid_t> startedBy[kMaxServers];

void stopServersAndDie(int signal)
{
    for (int i = 0; i < kMaxServers; ++i) {
        if (startedBy[i].load() != ::getpid())
            continue;
        const pid_t pid = runningServers[i].exchange(0);
        // The postmaster's immediate shutdown: its backends go with it.
        if (pid > 0)
            ::kill(pid, SIGQUIT);
    }
    std::signal(signal, SIG_DFL);
    ::raise(signal);
}

void stopOnEveryWayOut()
{
    static std::atomic<bool> installed{false};
    if (installed.exchange(true))
        return;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGABRT, SIGSEGV, SIGBUS}) {
        struct sigaction action {};
        action.sa_handler = stopServersAndDie;
        sigemptyset(&action.sa_mask);
        sigaction(signal, &action, nullptr);
    }
}

void track(pid_t pid)
{
    for (int i = 0; i < kMaxServers; ++i) {
        pid_t none = 0;
        if (runningServers[i].compare_exchange_strong(none, pid)) {
            startedBy[i] = ::getpid();
            return;
        }
    }
}

void untrack(pid_t pid)
{
    for (std::atomic<pid_t> &server : runningServers) {
        pid_t mine = pid;
        server.compare_exchange_strong(mine, 0);
    }
}

} // namespace

ThrowawayPostgres::~ThrowawayPostgres()
{
    if (running_)
        kill();
    if (!folder_.empty()) {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
}

bool ThrowawayPostgres::run(const std::string &tool, const std::string &arguments) const
{
    // Through the shell for the quoting of pg_ctl's -o; the words are ours.
    // From / : the unprivileged user may not enter the test's own folder.
    std::string command = bin_ + "/" + tool + " " + arguments;
    if (::geteuid() == 0)
        command = std::string("runuser -u ") + kUnprivileged + " -- " + command;
    return ChildProcess::run("/bin/sh", {"-c", "cd / && " + command + " >>" + folder_ + "/tools.log 2>&1"},
                             kToolTimeoutMs);
}

bool ThrowawayPostgres::start(std::string &why, bool durable)
{
    durable_ = durable;
    bin_ = kBin;
    if (!fs::exists(bin_ + "/initdb") || !fs::exists(bin_ + "/pg_ctl")) {
        why = std::string("PostgreSQL is not installed (no initdb or pg_ctl in ") + kBin + ")";
        return false;
    }
    char folder[] = "/tmp/plant-pg-XXXXXX";
    if (::mkdtemp(folder) == nullptr) {
        why = "no temporary folder";
        return false;
    }
    folder_ = folder;
    const passwd *user = ::geteuid() == 0 ? ::getpwnam(kUnprivileged) : nullptr;
    if (::geteuid() == 0 && (user == nullptr || ::chown(folder_.c_str(), user->pw_uid,
                                                        user->pw_gid) != 0)) {
        why = "cannot hand the folder to " + std::string(kUnprivileged);
        return false;
    }
    if (!run("initdb", "-D " + folder_ + "/data -U postgres -A trust -N --no-instructions")) {
        why = "initdb failed (see " + folder_ + "/tools.log)";
        return false;
    }
    {
        std::ofstream hba(folder_ + "/data/pg_hba.conf", std::ios::trunc);
        hba << "local all all trust\n"
               "host all postgres 127.0.0.1/32 trust\n"
               "host all all 127.0.0.1/32 scram-sha-256\n";
    }
    for (int attempt = 0; attempt < 3 && !running_; ++attempt) {
        port_ = freePort();
        running_ = port_ != 0 && startServer();
    }
    if (!running_)
        why = "the server did not start (see " + folder_ + "/tools.log and " + folder_ + "/log)";
    return running_;
}

bool ThrowawayPostgres::startServer()
{
    // No fsync: the tests lose nothing worth keeping, and a crash here is
    // always an immediate stop, which loses nothing that was committed.
    std::string options = "-k " + folder_ + " -p " + std::to_string(port_)
                          + " -c listen_addresses=127.0.0.1 -c max_connections=30";
    if (!durable_)
        options += " -c fsync=off -c full_page_writes=off";
    stopOnEveryWayOut();
    running_ = run("pg_ctl", "-D " + folder_ + "/data -l " + folder_ + "/log -w -t 30 -o '"
                                 + options + "' start");
    if (running_) {
        std::ifstream(folder_ + "/data/postmaster.pid") >> pid_;
        track(pid_);
    }
    return running_;
}

bool ThrowawayPostgres::kill()
{
    const bool stopped = run("pg_ctl", "-D " + folder_ + "/data -m immediate -w stop");
    running_ = !stopped;
    if (stopped)
        untrack(std::exchange(pid_, 0));
    return stopped;
}

bool ThrowawayPostgres::restart() { return startServer(); }

std::string ThrowawayPostgres::socketConnection(const std::string &database) const
{
    return "host=" + folder_ + " port=" + std::to_string(port_) + " user=postgres dbname="
           + database;
}

std::string ThrowawayPostgres::tcpConnection(const std::string &database,
                                             const std::string &user) const
{
    return "postgresql://" + user + "@127.0.0.1:" + std::to_string(port_) + "/" + database;
}

bool ThrowawayPostgres::sql(const std::string &database, const std::string &sql,
                            std::string &error) const
{
    PGconn *connection = PQconnectdb(socketConnection(database).c_str());
    bool ok = PQstatus(connection) == CONNECTION_OK;
    if (ok) {
        PGresult *result = PQexec(connection, sql.c_str());
        const ExecStatusType status = PQresultStatus(result);
        ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
        PQclear(result);
    }
    if (!ok)
        error = PQerrorMessage(connection);
    PQfinish(connection);
    return ok;
}

std::string ThrowawayPostgres::newDatabase()
{
    const std::string name = "plant" + std::to_string(++databases_);
    std::string error;
    return sql("postgres", "CREATE DATABASE " + name, error) ? name : std::string();
}
