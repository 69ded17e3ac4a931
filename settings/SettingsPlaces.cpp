/*
 * Works out file locations from HOME, the password database and the XDG variables. xdgFolder takes
 * the variable when it is absolute, or else a default under home, then appends "ctrltool".
 * placeForWrittenFile compares the working directory with home by device and inode. Only when they
 * match does it create the state folder, with mode 0700.
 */
#include "settings/SettingsPlaces.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char *kFolder = "ctrltool";

// An XDG variable counts only when it holds an absolute path: a relative
// one would move with the working directory.
std::string absoluteEnv(const char *name)
{
    const char *value = std::getenv(name);
    return value != nullptr && value[0] == '/' ? std::string(value) : std::string();
}

std::string homeFolder()
{
    // HOME counts only when absolute, the same rule as for the XDG variables.
    std::string home = absoluteEnv("HOME");
    if (!home.empty())
        return home;
    // Started by a service without HOME: the account's own folder.
    if (const passwd *entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr)
        return entry->pw_dir;
    return {};
}

std::string xdgFolder(const char *variable, const char *fallbackUnderHome)
{
    std::string base = absoluteEnv(variable);
    if (base.empty()) {
        const std::string home = homeFolder();
        if (home.empty())
            return {};
        // With XDG_STATE_HOME unset and HOME=/home/u, the result is /home/u/.local/state/ctrltool.
        base = home + "/" + fallbackUnderHome;
    }
    return base + "/" + kFolder;
}

// Compares device and inode rather than text, so another spelling of the home path still matches.
// It is false when either stat fails.
bool sameFolder(const std::string &a, const std::string &b)
{
    struct stat first {};
    struct stat second {};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// mkdir -p, private to the user like the rest of ~/.local/state.
bool makeFolders(const std::string &path, std::string &problem)
{
    // The search starts at index 1, so the leading '/' yields no empty part: "/a/b" makes "/a",
    // then the whole "/a/b" once no slash is left. EEXIST passes even for a non-folder, which the
    // check after the loop catches. Mode 0700 applies only to folders created here.
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            problem = part + ": " + std::strerror(errno);
            return false;
        }
        if (slash == std::string::npos)
            break;
    }
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        problem = path + ": not a folder";
        return false;
    }
    return true;
}

} // namespace

std::vector<std::string> settingsFilePlaces(const std::string &name)
{
    // /etc comes first and the working directory last, so the working directory's keys win. The
    // user's place is left out when no home is known.
    std::vector<std::string> places{std::string("/etc/") + kFolder + "/" + name};
    const std::string config = xdgFolder("XDG_CONFIG_HOME", ".config");
    if (!config.empty())
        places.push_back(config + "/" + name);
    places.push_back(name);
    return places;
}

std::string stateDirectory() { return xdgFolder("XDG_STATE_HOME", ".local/state"); }

std::string placeForWrittenFile(const std::string &name, std::string &problem)
{
    problem.clear();
    const std::string home = homeFolder();
    // When home is unknown or is not the working directory, the bare name is returned, relative to
    // the working directory, with problem left empty.
    if (home.empty() || !sameFolder(".", home))
        return name;
    const std::string state = stateDirectory();
    if (state.empty() || !makeFolders(state, problem)) {
        // An empty stateDirectory sets no text of its own, so a generic one is given.
        if (problem.empty())
            problem = "no state folder";
        return {};
    }
    return state + "/" + name;
}
