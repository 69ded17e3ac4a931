/*
 * Converts between a station's raw bytes and the table's text form: plantText walks the bytes,
 * using sequenceAt to accept only well-formed UTF-8, copies valid sequences whole, doubles each
 * backslash and writes a NUL or stray byte as \xHH; bytesOfPlantText undoes those two escapes.
 */
#include "history/PlantText.h"

#include <cstdio>

namespace {

// The length of the UTF-8 sequence at `i`; 0 when the byte there starts
// none (a stray continuation, an overlong form, a surrogate, past U+10FFFF).
std::size_t sequenceAt(const std::string &text, std::size_t i)
{
    const auto byte = static_cast<unsigned char>(text[i]);
    // The lead byte's high bits give the length, e.g. 0xE2 >> 4 is 0xE, so 3 bytes.
    const std::size_t length = byte < 0x80 ? 1 : (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xE ? 3
                             : (byte >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > text.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k)
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
            return 0;
    if (length > 1) {
        const auto second = static_cast<unsigned char>(text[i + 1]);
        // The second byte decides overlong forms, surrogates (0xED then 0xA0 or above) and code
        // points past U+10FFFF.
        if (byte == 0xC0 || byte == 0xC1 || (byte == 0xE0 && second < 0xA0)
            || (byte == 0xED && second >= 0xA0) || (byte == 0xF0 && second < 0x90) || byte > 0xF4
            || (byte == 0xF4 && second >= 0x90))
            return 0;
    }
    return length;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    // Only upper-case digits match what plantText writes, so "\xab" stays as written.
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::string plantText(const std::string &bytes)
{
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t length = sequenceAt(bytes, i);
        if (length == 1 && bytes[i] == '\\') {
            text += "\\\\";
        } else if (length == 0 || bytes[i] == '\0') {
            char escape[5];
            // Five chars hold the backslash, x, two digits and the terminator.
            std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned char>(bytes[i]));
            text += escape;
        } else {
            text.append(bytes, i, length);
            i += length;
            continue;
        }
        ++i;
    }
    return text;
}

std::string bytesOfPlantText(const std::string &text)
{
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
            bytes += '\\';
            ++i;
        } else if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x'
                   && hexValue(text[i + 2]) >= 0 && hexValue(text[i + 3]) >= 0) {
            bytes += static_cast<char>(hexValue(text[i + 2]) * 16 + hexValue(text[i + 3]));
            i += 3;
        } else {
            bytes += text[i];
        }
    }
    return bytes;
}
