#include "history/PlantPq.h"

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
        line += *c;
    }
    return line;
}

std::string plantSqlState(const PGresult *result)
{
    const char *state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
    return state != nullptr ? state : "";
}
