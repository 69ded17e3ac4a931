#include "history/PlantConnection.h"

#include "settings/SettingsFile.h"

#include <libpq-fe.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

struct OptionsDeleter {
    void operator()(PQconninfoOption *options) const { PQconninfoFree(options); }
};
using Options = std::unique_ptr<PQconninfoOption, OptionsDeleter>;

Options parsedOptions(const std::string &conninfo)
{
    char *message = nullptr;
    Options options(PQconninfoParse(conninfo.c_str(), &message));
    // The message may quote a piece of the string, a password's among them:
    // it is never passed on.
    PQfreemem(message);
    return options;
}

} // namespace

std::string configuredHistoryServer()
{
    const char *environment = std::getenv("HISTORY_SERVER");
    if (environment != nullptr && environment[0] != '\0')
        return environment;
    return SettingsFile::instance().value("HISTORY_SERVER");
}

std::string shownConnection(const std::string &conninfo)
{
    const Options options = parsedOptions(conninfo);
    if (!options)
        return {};
    std::string shown;
    for (const PQconninfoOption *option = options.get(); option->keyword != nullptr; ++option) {
        if (option->val == nullptr || std::strcmp(option->keyword, "password") == 0)
            continue;
        if (!shown.empty())
            shown += ' ';
        shown += option->keyword;
        shown += '=';
        const std::string value = option->val;
        const bool quote = value.empty() || value.find_first_of(" '\\") != std::string::npos;
        if (quote)
            shown += '\'';
        for (const char c : value) {
            if (c == '\'' || c == '\\')
                shown += '\\';
            shown += c;
        }
        if (quote)
            shown += '\'';
    }
    return shown;
}

bool acceptableConnection(const std::string &conninfo, std::string &error)
{
    const Options options = parsedOptions(conninfo);
    if (!options) {
        error = "HISTORY_SERVER is not a connection string (key=value pairs or a "
                "postgresql:// address)";
        return false;
    }
    for (const PQconninfoOption *option = options.get(); option->keyword != nullptr; ++option) {
        if (std::strcmp(option->keyword, "password") == 0 && option->val != nullptr) {
            error = "HISTORY_SERVER holds a password: it belongs in ~/.pgpass or PGPASSFILE";
            return false;
        }
    }
    const char *password = std::getenv("PGPASSWORD");
    if (password != nullptr && password[0] != '\0') {
        error = "PGPASSWORD is set: the password belongs in ~/.pgpass or PGPASSFILE";
        return false;
    }
    return true;
}
