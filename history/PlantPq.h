#pragma once

#include <memory>
#include <string>

// What the plant's rooms share of libpq: its results owned, its messages
// made into one line, its error codes. Not for the floors above: nothing
// outside history/ sees libpq.

struct pg_result;

struct PlantResultDeleter {
    void operator()(pg_result *result) const;
};
using PlantResult = std::unique_ptr<pg_result, PlantResultDeleter>;

// libpq's messages run over several lines (the failure, then a hint); the
// caller's error is one line.
std::string plantMessageLine(const char *message);

// The SQLSTATE of a failed result; empty for none.
std::string plantSqlState(const pg_result *result);

inline constexpr char kPlantUndefinedTable[] = "42P01";
