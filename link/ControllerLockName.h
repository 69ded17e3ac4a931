#pragma once

#include <string>

// Where the lock files between programs live: the same folder for every
// user, login and service of the machine, so every program that names a
// controller alike meets the others there.
inline constexpr char kSystemLockPrefix[] = "/run/lock/ctrltool-";

// A lock file in the system's lock folder, named after `name` (any text:
// characters other than letters, digits, '-' and '.' become '_').
inline std::string systemLockFile(const std::string &name)
{
    std::string safe;
    for (const char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                           || c == '-' || c == '.';
        safe += plain ? c : '_';
    }
    return kSystemLockPrefix + safe + ".lock";
}

// Whether `path` is one of our files in the lock folder rather than a device
// node that serves as its own lock.
inline bool isSystemLockFile(const std::string &path)
{
    return path.compare(0, sizeof kSystemLockPrefix - 1, kSystemLockPrefix) == 0;
}
