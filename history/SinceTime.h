#pragma once

#include <cstdint>
#include <string>

// A moment as the listings take it after --since, always UTC like the
// times they print: 2026-03-01, 2026-03-01T14:05, 2026-03-01T14:05:09Z (a
// space may stand for the T). False for anything else, or a date that does
// not exist.
bool parseSinceTime(const std::string &text, std::int64_t &seconds);
