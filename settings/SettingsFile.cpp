/*
 * Parses KEY=VALUE files into one map. Lines come from readTextLine, and a line without '=' is
 * skipped. Only ASCII letters of the key are upper-cased, and both sides are trimmed. Several
 * files read into the same map, so a later key overwrites an earlier one.
 */
#include "settings/SettingsFile.h"

#include "settings/SettingsPlaces.h"
#include "settings/TextLine.h"

#include <cstdio>

namespace {

// A line holds at most this many characters before its line end; a longer
// one ends the reading.
constexpr std::size_t kMaxLine = 99;

bool isSpace(char c)
{
    return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ' ';
}

std::string trim(const std::string &text)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isSpace(text[begin]))
        ++begin;
    while (end > begin && isSpace(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

} // namespace

SettingsFile::SettingsFile(const std::string &path) { read(path); }

SettingsFile::SettingsFile(const std::vector<std::string> &paths)
{
    for (const std::string &path : paths)
        read(path);
}

void SettingsFile::read(const std::string &path)
{
    std::FILE *file = std::fopen(path.c_str(), "r");
    if (!file)
        return;
    std::string line;
    while (readTextLine(file, line, kMaxLine) == TextLineRead::Line) {
        // Only the first '=' splits the line, so a value may itself contain '='.
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        std::string key = line.substr(0, equals);
        for (char &ch : key)
            if (ch >= 'a' && ch <= 'z')
                ch = static_cast<char>(ch - 'a' + 'A');
        // A key written as "  foil size " is stored as "FOIL SIZE". A key repeated within one file
        // also keeps its last value.
        entries_[trim(key)] = trim(line.substr(equals + 1));
    }
    std::fclose(file);
}

SettingsFile &SettingsFile::instance()
{
    // Allocated once and never deleted, so it stays usable through static destruction.
    static SettingsFile *settings = new SettingsFile(settingsFilePlaces("kvctrl.conf"));
    return *settings;
}

std::string SettingsFile::value(const std::string &key) const
{
    // Stored keys hold no lower-case letters, so a lookup with any lower-case letter never
    // matches.
    auto it = entries_.find(trim(key));
    return it == entries_.end() ? std::string() : it->second;
}
