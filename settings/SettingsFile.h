#pragma once

#include <map>
#include <string>
#include <vector>

// A key-to-value table read once from a file of KEY=VALUE lines. Keys are
// stored upper-cased; values keep their case. "kvctrl.conf" and the
// parameter files share this syntax.
class SettingsFile {
public:
    explicit SettingsFile(const std::string &path);
    // The files in order, a later file's key winning; a missing or
    // unreadable one is passed over.
    explicit SettingsFile(const std::vector<std::string> &paths);

    // The one for "kvctrl.conf", read on first use from its places (see
    // SettingsPlaces.h): the system's, the user's, the working directory's.
    static SettingsFile &instance();

    // Trims the key but does not upper-case it; empty text when absent.
    std::string value(const std::string &key) const;

    const std::map<std::string, std::string> &entries() const { return entries_; }

private:
    void read(const std::string &path);

    std::map<std::string, std::string> entries_;
};
