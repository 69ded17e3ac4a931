#include "history/PlantPq.h"

#include <libpq-fe.h>

#include <cstdio>

void PlantResultDeleter::operator()(pg_result *result) const { PQclear(result); }

std::string plantMessageLine(const char *message)
{
    std::string line;
    bool space = false;
    for (const char *c = message; *c != '\0'; ++c) {
        if (*c == '\n' || *c == '\t' || *c == '\r') {
            space = !line.empty();
            continue;
        }
        if (space)
            line += ' ';
        space = false;
        // The message may quote what the server or the string held: a
        // control byte in it must not act on the terminal.
        const auto byte = static_cast<unsigned char>(*c);
        if (byte < 0x20 || byte == 0x7F) {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02X", byte);
            line += escape;
        } else {
            line += *c;
        }
    }
    return line;
}

std::string plantSqlState(const PGresult *result)
{
    const char *state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
    return state != nullptr ? state : "";
}
