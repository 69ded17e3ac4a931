#include "history/PlantServer.h"

#include "history/PlantPq.h"

#include <libpq-fe.h>

#include <cstdlib>

// The plant's tables, made on the first push and brought up to this
// program's layout on the first push after an update.

namespace {

// Held for the schema's creation and migration: two stations pushing for
// the first time at once would otherwise both create the tables, and one of
// them fail on the other's half-made type.
const char kSchemaLock[] = "SELECT pg_advisory_xact_lock(7310526861)";

// Each step takes the tables from the version before it to its own. Steps
// only ever add (columns with defaults, indexes, tables), so a station that
// has not been updated yet keeps inserting into a newer layout.
const char *const kMigrations[] = {
    // 1: the history's columns, the station and its row number as the key,
    // and the time the server took the row, beside the station's own clock.
    "CREATE TABLE history ("
    " station text NOT NULL,"
    " local_id bigint NOT NULL,"
    " time timestamptz NOT NULL,"
    " program text NOT NULL,"
    " action text NOT NULL,"
    " controller_id text NOT NULL,"
    " product text NOT NULL,"
    " firmware_before text NOT NULL,"
    " firmware_after text NOT NULL,"
    " outcome text NOT NULL,"
    " status integer NOT NULL,"
    " detail integer NOT NULL,"
    " silent_lines text NOT NULL,"
    " received timestamptz NOT NULL DEFAULT now(),"
    " PRIMARY KEY (station, local_id));"
    "CREATE INDEX history_controller ON history (controller_id);"
    "CREATE INDEX history_time ON history (time);",
    // 2: texts kept in a form that holds any bytes (see PlantText); the
    // rows stored before it are told apart, since their backslashes are
    // their own.
    "ALTER TABLE history ADD COLUMN encoded boolean NOT NULL DEFAULT false;",
};
static_assert(sizeof kMigrations / sizeof kMigrations[0] == PlantServer::kSchemaVersion,
              "a migration step for every schema version");

} // namespace

bool PlantServer::prepareSchema(std::string &error)
{
    // Most pushes find the tables current: a plain read, which needs no
    // lock and no right beyond SELECT.
    {
        const PlantResult current =
            request("SELECT max(version) FROM schema_version", 0, nullptr, error);
        if (PQresultStatus(current.get()) == PGRES_TUPLES_OK && PQntuples(current.get()) == 1
            && !PQgetisnull(current.get(), 0, 0)
            && std::atoi(PQgetvalue(current.get(), 0, 0)) >= kSchemaVersion)
            return true;
        if (PQresultStatus(current.get()) != PGRES_TUPLES_OK
            && plantSqlState(current.get()) != kPlantUndefinedTable)
            return false;
    }
    if (!exec("BEGIN", error))
        return false;
    // A station's role that may only insert ends here on an empty database:
    // the tables are the owner's to make.
    if (!exec(kSchemaLock, error)
        || !exec("CREATE TABLE IF NOT EXISTS schema_version (version integer NOT NULL)", error)) {
        error = "the server's tables could not be made (" + error + ")";
        std::string ignored;
        exec("ROLLBACK", ignored);
        return false;
    }
    int version = 0;
    {
        const PlantResult current =
            request("SELECT max(version) FROM schema_version", 0, nullptr, error);
        if (PQresultStatus(current.get()) != PGRES_TUPLES_OK) {
            std::string ignored;
            exec("ROLLBACK", ignored);
            return false;
        }
        if (!PQgetisnull(current.get(), 0, 0))
            version = std::atoi(PQgetvalue(current.get(), 0, 0));
    }
    for (int step = version; step < kSchemaVersion; ++step) {
        if (!exec(kMigrations[step], error)) {
            error = "the server's tables could not be brought to version "
                    + std::to_string(step + 1) + " (" + error + ")";
            std::string ignored;
            exec("ROLLBACK", ignored);
            return false;
        }
    }
    if (version < kSchemaVersion) {
        const std::string record = "DELETE FROM schema_version; INSERT INTO schema_version VALUES ("
                                   + std::to_string(kSchemaVersion) + ")";
        if (!exec(record.c_str(), error)) {
            std::string ignored;
            exec("ROLLBACK", ignored);
            return false;
        }
    }
    return exec("COMMIT", error);
}
