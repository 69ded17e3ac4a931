/*
 * Reads text as strict UTF-8 and makes it fit for one line of output. utf8CharacterAt decodes a
 * single character and refuses any malformed one. shownText walks the text with it, copies
 * well-formed printable characters and writes everything else as an escape.
 */
#include "transport/Utf8.h"

#include <cstdio>

// The caller keeps at < end <= text.size(), since the first byte is read unchecked. For example,
// E2 82 AC gives code 0x20AC and length 3; C0, C1, F5 to FF and a lone continuation byte 80 to BF
// start no character.
std::size_t utf8CharacterAt(const std::string &text, std::size_t at, std::size_t end, unsigned &code)
{
    const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned first = byte(at);
    if (first < 0x80) {
        code = first;
        return 1;
    }
    std::size_t length = 0;
    unsigned lowest = 0;
    if (first >= 0xC2 && first <= 0xDF) {
        length = 2;
        code = first & 0x1F;
        lowest = 0x80;
    } else if (first >= 0xE0 && first <= 0xEF) {
        length = 3;
        code = first & 0x0F;
        lowest = 0x800;
    } else if (first >= 0xF0 && first <= 0xF4) {
        length = 4;
        code = first & 0x07;
        lowest = 0x10000;
    } else {
        return 0;
    }
    if (at + length > end)
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(at + k) & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (byte(at + k) & 0x3F);
    }
    // Catches the forms the lead byte alone cannot show: E0 80 80 decodes to 0, below 0x800, and
    // is refused as overlong; ED A0 80 decodes to the surrogate D800.
    if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

std::string shownText(const std::string &text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        unsigned code = 0;
        const std::size_t length = utf8CharacterAt(text, i, text.size(), code);
        const bool control = code < 0x20 || (code >= 0x7F && code <= 0x9F);
        // The backslash is doubled so that text which already holds "\x41" cannot show the same as
        // a lone byte 0x41.
        if (length > 0 && code == '\\') {
            out += "\\\\";
        } else if (length > 0 && code == '\n') {
            out += "\\n";
        } else if (length > 0 && code == '\r') {
            out += "\\r";
        } else if (length > 0 && code == '\t') {
            out += "\\t";
        } else if (length > 0 && !control) {
            out.append(text, i, length);
        } else {
            // A well-formed control character has each of its bytes escaped: U+0085 (C2 85) shows
            // as \xC2\x85. A byte that starts no character is one \xHH, and the walk goes on at
            // the next byte.
            for (std::size_t k = 0; k < (length > 0 ? length : 1); ++k) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned char>(text[i + k]));
                out += escape;
            }
        }
        i += length > 0 ? length : 1;
    }
    return out;
}
