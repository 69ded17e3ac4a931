#pragma once

#include "history/HistoryEntry.h"
#include "history/PlantPq.h"
#include "history/PlantWait.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The plant's database: one PostgreSQL table that every station's history
// lands in, keyed by (station, local_id) so that sending a row twice stores
// it once. Nothing here prints or ends the program; failures come back as
// one line in `error`.

// A row of the plant's table as `history --server` lists it. `entry.id` is
// the row's number at its station.
struct PlantRow {
    std::string station;
    HistoryEntry entry;
};

struct PlantQuery {
    std::string controllerId; // empty: every controller
    std::string station;      // empty: every station
    bool hasSince = false;
    std::int64_t since = 0;   // seconds since 1970, UTC; rows at or after it
};

class PlantServer {
public:
    // The tables' layout this program writes. A server at a later version is
    // still written to: its migrations only ever add.
    static constexpr int kSchemaVersion = 2;
    // libpq's connect_timeout, unless the connection string sets one.
    static constexpr int kConnectTimeoutSeconds = 5;

    // What our own wait adds to a request's limit: the server gives up
    // first (its lock_timeout at the limit, its statement_timeout a second
    // later) and says why; ours catches a server that says nothing.
    static constexpr int kClientGraceSeconds = 5;

    PlantServer() = default;
    ~PlantServer();
    PlantServer(const PlantServer &) = delete;
    PlantServer &operator=(const PlantServer &) = delete;

    // Who may stop the requests to come and how long each may take; set
    // before connect (the server is told the limit as it is reached). A
    // request stopped or timed out is cancelled on the server and the
    // connection closed.
    void setWaits(PlantWaits waits) { waits_ = std::move(waits); }
    // Whether a request ended because its stop was asked for: the error
    // then is "stopped", and nothing more is to be said.
    bool stopped() const { return stopped_; }

    bool connect(const std::string &conninfo, std::string &error);

    // Creates the tables, or brings them up to kSchemaVersion. A station's
    // role that may only insert and select finds them current and needs no
    // other right.
    bool prepareSchema(std::string &error);

    // The highest row number of `station` the table holds; 0 for none.
    bool highestRow(const std::string &station, std::int64_t &highest, std::string &error);

    // The first of `rows` whose number the table holds for `station` with
    // other content; 0 for none.
    bool differingRow(const std::string &station, const std::vector<HistoryEntry> &rows,
                      std::int64_t &differing, std::string &error);

    struct SetAside {
        std::int64_t row;
        std::string reason; // the server's, one line
    };
    struct InsertOutcome {
        long added = 0;             // rows the table did not hold yet
        std::int64_t differing = 0; // see differingRow; nothing was stored then
        // Rows the server would not take (a time past its calendar, an ID
        // too long for its index): the others of the batch are stored.
        std::vector<SetAside> setAside;
    };
    // The rows of `station` in one transaction; those the table already
    // holds are left as they are, and must be the same rows, else nothing is
    // stored. `highest`: highestRow as last learnt, rows above it are taken
    // for new. `beforeCommit` runs with the rows sent and the transaction
    // still open.
    bool insertRows(const std::string &station, const std::vector<HistoryEntry> &rows,
                    std::int64_t highest, InsertOutcome &outcome,
                    const std::function<void()> &beforeCommit, std::string &error);

    // Rows oldest first, handed over one by one as they arrive. A database
    // no station has pushed to yet is an empty history.
    bool query(const PlantQuery &query, const std::function<void(const PlantRow &)> &each,
               std::string &error);

private:
    // Sends and waits for the last result; null when the wait ended early
    // or the connection failed, else the result, `error` set when it failed.
    PlantResult request(const char *sql, int count, const char *const *values,
                        std::string &error);
    bool exec(const char *sql, std::string &error);
    bool insertOneByOne(const std::string &station, const std::vector<HistoryEntry> &rows,
                        InsertOutcome &outcome, const std::function<void()> &beforeCommit,
                        std::string &error);
    void abandon(PlantWaitEnd end, std::string &error);
    // The rows of the query just sent; `olderTables` in: a second try;
    // out: the tables lack the text form, ask again.
    bool streamRows(const std::function<void(const PlantRow &)> &each, bool &ok,
                    bool &olderTables, std::string &error);
    void disconnect();

    pg_conn *connection_ = nullptr;
    PlantWaits waits_;
    bool stopped_ = false;
};
