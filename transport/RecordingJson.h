#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The JSON a recording's line holds, read as JSON: one object of strings,
// integers and booleans, with at most one level of arrays of such objects
// beneath it. Strings come back as UTF-8 (\u escapes included, surrogate
// pairs joined); numbers are whole and written as JSON writes them.
namespace hidrec::json {

struct Value {
    enum class Kind { String, Integer, Boolean, Objects } kind = Kind::String;
    std::string text;
    std::int64_t integer = 0;
    bool boolean = false;
    std::vector<std::map<std::string, Value>> objects;
};
using Object = std::map<std::string, Value>;

// False with "what at column N" in `error`. `maxElements` bounds an array;
// `maxInteger` bounds a number's magnitude.
bool parseLine(const std::string &line, Object &out, std::string &error, std::size_t maxElements,
               std::int64_t maxInteger);

// The value of one hexadecimal digit, either case; -1 for any other
// character. The \u escapes and a report's bytes are read with it.
int hexDigit(char c);

} // namespace hidrec::json
