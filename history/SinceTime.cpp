/*
 * Turns a UTC date, optionally followed by a time, into seconds since the epoch. Two helpers share
 * a cursor into the text: one reads a fixed number of digits and one reads a single character.
 * parseSinceTime chains them, checks each field's range and lets timegm check the day of the
 * month.
 */
#include "history/SinceTime.h"

#include <cctype>
#include <ctime>

namespace {

// `count` digits at `at`, advancing it.
bool digits(const std::string &text, std::size_t &at, int count, int &value)
{
    // On failure `at` is left at the character that broke the run, so callers rely only on the
    // returned bool; for example, with "2026" and a count of 4 it returns 2026.
    value = 0;
    for (int i = 0; i < count; ++i, ++at) {
        if (at >= text.size() || std::isdigit(static_cast<unsigned char>(text[at])) == 0)
            return false;
        value = value * 10 + (text[at] - '0');
    }
    return true;
}

bool literal(const std::string &text, std::size_t &at, char c)
{
    if (at >= text.size() || text[at] != c)
        return false;
    ++at;
    return true;
}

} // namespace

bool parseSinceTime(const std::string &text, std::int64_t &seconds)
{
    std::size_t at = 0;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!digits(text, at, 4, year) || !literal(text, at, '-') || !digits(text, at, 2, month)
        || !literal(text, at, '-') || !digits(text, at, 2, day))
        return false;
    // When nothing follows the date, the time stays 00:00:00, so "2026-03-01" means midnight UTC.
    if (at < text.size()) {
        if (text[at] != 'T' && text[at] != ' ')
            return false;
        ++at;
        if (!digits(text, at, 2, hour) || !literal(text, at, ':') || !digits(text, at, 2, minute))
            return false;
        // A colon after the minutes commits the text to two more digits, so "14:05:" fails while
        // "14:05" is accepted with 0 seconds.
        if (at < text.size() && text[at] == ':' && (!literal(text, at, ':')
                                                    || !digits(text, at, 2, second)))
            return false;
        if (at < text.size() && text[at] == 'Z')
            ++at;
        if (at != text.size())
            return false;
    }
    // No lower bounds are needed for hour, minute and second, because digits only produces values
    // of 0 or more; the upper bound of the day is left to the timegm check below.
    if (month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 59)
        return false;
    std::tm parts{};
    // std::tm counts years from 1900 and months from 0, so 2026-03 is stored as 126 and 2.
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    const std::time_t t = timegm(&parts);
    // timegm moves 31 February on to March; such a date was never meant.
    if (parts.tm_mday != day || parts.tm_mon != month - 1)
        return false;
    seconds = static_cast<std::int64_t>(t);
    return true;
}
