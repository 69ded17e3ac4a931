#pragma once

#include <map>
#include <string>

// A key-to-value table read once from a file of KEY=VALUE lines. Keys are
// stored upper-cased; values keep their case. "kvctrl.conf" and the
// parameter files share this syntax.
class SettingsFile {
public:
    explicit SettingsFile(const std::string &path);

    // The one for "kvctrl.conf" in the working directory, read on first use.
    static SettingsFile &instance();

    // Trims the key but does not upper-case it; empty text when absent.
    std::string value(const std::string &key) const;

    const std::map<std::string, std::string> &entries() const { return entries_; }

private:
    std::map<std::string, std::string> entries_;
};
