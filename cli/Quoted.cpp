/*
 * Wraps text in single quotes for error lines, writing newline, carriage return, tab, backslash
 * and quote as letter escapes, and any other control byte or DEL as a hex escape.
 */
#include "cli/Quoted.h"

#include <cstdio>

std::string quoted(const std::string &text)
{
    std::string out = "'";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\\': out += "\\\\"; break;
        case '\'': out += "\\'"; break;
        default:
            if (byte < 0x20 || byte == 0x7F) {
                char escape[5];
                // Five bytes hold the backslash, the x, two hex digits and the terminator; byte
                // 0x1B becomes \x1B.
                std::snprintf(escape, sizeof escape, "\\x%02X", byte);
                out += escape;
            } else {
                out += c;
            }
        }
    }
    return out + "'";
}
