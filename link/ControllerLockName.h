#pragma once

#include <string>

// A lock file between programs in the system's lock folder, named after
// `name` (any text: characters other than letters, digits, '-' and '.'
// become '_'). The folder is the same for every user, login and service of
// the machine, so every program that names a controller alike meets the
// others there.
inline std::string systemLockFile(const std::string &name)
{
    std::string safe;
    for (const char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                           || c == '-' || c == '.';
        safe += plain ? c : '_';
    }
    return "/run/lock/ctrltool-" + safe + ".lock";
}
