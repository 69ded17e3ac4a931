/*
 * Reads a libpq connection string into its settings, including a dbname that is itself a
 * connection string, and uses that one reading both to decide whether the string may be used and
 * to show it without secrets. connectionSettings hands the string to readThrough, which parses it
 * with PQconninfoParse and descends into any nested dbname. shownConnection and
 * acceptableConnection both start from that list and from the secret keywords that libpq's
 * defaults mark. acceptableConnection also checks those keywords' environment variables and the
 * service's entry, which serviceSettings reads by setting PGSERVICE for one call to PQconndefaults
 * and then restoring it.
 */
#include "history/PlantConnection.h"

#include "settings/SettingsFile.h"

#include <libpq-fe.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>

namespace {

// Lets every parsed or default option array be freed by PQconninfoFree when its owner goes out of
// scope, on each early return too.
struct OptionsDeleter {
    void operator()(PQconninfoOption *options) const { PQconninfoFree(options); }
};
using Options = std::unique_ptr<PQconninfoOption, OptionsDeleter>;

// A dbname that is a connection string in its own right nests no deeper
// than this in any string a person writes.
constexpr int kMaxNesting = 4;

Options parsedOptions(const std::string &conninfo)
{
    char *message = nullptr;
    // A null result means libpq could not read the string; the callers then treat it as not a
    // connection string.
    Options options(PQconninfoParse(conninfo.c_str(), &message));
    // The message may quote a piece of the string, a password's among them:
    // it is never passed on.
    PQfreemem(message);
    return options;
}

bool isConnectionString(const std::string &value)
{
    return value.find('=') != std::string::npos || value.rfind("postgresql://", 0) == 0
           || value.rfind("postgres://", 0) == 0;
}

bool readThrough(const std::string &conninfo, int depth, ConnectionSettings &settings)
{
    const Options options = parsedOptions(conninfo);
    // The depth is checked only after parsing: a dbname nested a fifth time below the outer string
    // makes the whole reading fail.
    if (!options || depth > kMaxNesting)
        return false;
    for (const PQconninfoOption *option = options.get(); option->keyword != nullptr; ++option) {
        if (option->val == nullptr)
            continue;
        if (std::strcmp(option->keyword, "dbname") == 0 && isConnectionString(option->val)) {
            // Its settings win over those beside it, as libpq's own reading
            // of such a dbname has them.
            if (!readThrough(option->val, depth + 1, settings))
                return false;
            // The expanded dbname itself is never stored, only the settings it holds.
            continue;
        }
        // At depth 0, a keyword already present was stored by a nested dbname read earlier in
        // libpq's order, so it is kept. Deeper, the value replaces one the outer string stored
        // first. Either way each keyword appears once, and the nested value stands.
        bool set = false;
        for (auto &setting : settings) {
            if (setting.first == option->keyword) {
                set = true;
                if (depth == 0)
                    break;
                setting.second = option->val;
            }
        }
        if (!set)
            settings.emplace_back(option->keyword, option->val);
    }
    return true;
}

// The settings libpq itself marks as never to be shown.
std::set<std::string> secretKeywords(std::set<std::string> &environment)
{
    std::set<std::string> secret;
    const Options defaults(PQconndefaults());
    for (const PQconninfoOption *option = defaults.get(); option && option->keyword; ++option) {
        // libpq's dispchar holds '*' for a setting to be hidden; only those are collected, with
        // the environment variable each is read from.
        if (option->dispchar == nullptr || std::strchr(option->dispchar, '*') == nullptr)
            continue;
        secret.insert(option->keyword);
        if (option->envvar != nullptr)
            environment.insert(option->envvar);
    }
    // Should a libpq ever not say, the one every version has.
    secret.insert("password");
    environment.insert("PGPASSWORD");
    return secret;
}

// What the service's entry in a pg_service.conf adds, as libpq finds the
// file (PGSERVICEFILE, ~/.pg_service.conf, then the system's). libpq reads
// a service only for its defaults, and those it takes from PGSERVICE.
bool serviceSettings(const std::string &service, Options &settings)
{
    // The old value is copied before setenv, since the pointer getenv returned need not survive
    // the change.
    const char *before = std::getenv("PGSERVICE");
    const std::string saved = before != nullptr ? before : "";
    ::setenv("PGSERVICE", service.c_str(), 1);
    // A null result is treated by the caller as a service it cannot check.
    settings.reset(PQconndefaults());
    if (before != nullptr)
        ::setenv("PGSERVICE", saved.c_str(), 1);
    else
        ::unsetenv("PGSERVICE");
    return settings != nullptr;
}

bool plainText(const std::string &value)
{
    if (value.empty())
        return false;
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        // Space, control bytes, bytes from 0x7F up, and the quote and backslash that would end or
        // escape a quoted value all force quoting. An empty value is quoted too and shows as ''.
        if (byte <= 0x20 || byte >= 0x7F || c == '\'' || c == '\\')
            return false;
    }
    return true;
}

std::string shownValue(const std::string &value)
{
    if (plainText(value))
        return value;
    std::string shown = "'";
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\'' || c == '\\') {
            shown += '\\';
            shown += c;
        } else if (byte < 0x20 || byte >= 0x7F) {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02X", byte);
            shown += escape;
        } else {
            shown += c;
        }
    }
    return shown + "'";
}

} // namespace

std::string configuredHistoryServer()
{
    // An empty HISTORY_SERVER counts as unset, so the settings file's value applies.
    const char *environment = std::getenv("HISTORY_SERVER");
    if (environment != nullptr && environment[0] != '\0')
        return environment;
    return SettingsFile::instance().value("HISTORY_SERVER");
}

bool connectionSettings(const std::string &conninfo, ConnectionSettings &settings)
{
    // Cleared first, so nothing from an earlier call remains; on failure it may still hold part of
    // this reading.
    settings.clear();
    return readThrough(conninfo, 0, settings);
}

std::string shownConnection(const std::string &conninfo)
{
    ConnectionSettings settings;
    if (!connectionSettings(conninfo, settings))
        return {};
    std::set<std::string> environment;
    const std::set<std::string> secret = secretKeywords(environment);
    std::string shown;
    for (const auto &[keyword, value] : settings) {
        // Secrets are dropped along with their keyword, so a string holding only a password shows
        // as empty, just like one libpq cannot read.
        if (secret.count(keyword) != 0)
            continue;
        if (!shown.empty())
            shown += ' ';
        shown += keyword + '=' + shownValue(value);
    }
    return shown;
}

bool acceptableConnection(const std::string &conninfo, std::string &error)
{
    ConnectionSettings settings;
    if (!connectionSettings(conninfo, settings)) {
        error = "HISTORY_SERVER is not a connection string (key=value pairs or a "
                "postgresql:// address)";
        return false;
    }
    std::set<std::string> environment;
    const std::set<std::string> secret = secretKeywords(environment);
    std::string service;
    for (const auto &[keyword, value] : settings) {
        // Only the keyword is named, never its value or the string.
        if (secret.count(keyword) != 0) {
            error = "HISTORY_SERVER holds a " + keyword
                    + ": passwords belong in ~/.pgpass or PGPASSFILE";
            return false;
        }
        if (keyword == "service")
            service = value;
    }
    // The secret settings' environment variables are refused even when the string itself holds no
    // secret.
    for (const std::string &variable : environment) {
        const char *value = std::getenv(variable.c_str());
        if (value != nullptr && value[0] != '\0') {
            error = variable + " is set: the password belongs in ~/.pgpass or PGPASSFILE";
            return false;
        }
    }
    // PGSERVICE is consulted only when the string names no service.
    if (service.empty()) {
        const char *fromEnvironment = std::getenv("PGSERVICE");
        service = fromEnvironment != nullptr ? fromEnvironment : "";
    }
    if (service.empty())
        return true;
    Options fromService;
    // A service no file names is left to libpq, whose connect says so.
    if (!serviceSettings(service, fromService))
        return true;
    // fromService is never null here. The secret environment variables were already refused above,
    // so a secret with a value is reported against the service's entry.
    for (const PQconninfoOption *option = fromService.get(); option->keyword; ++option) {
        if (option->val != nullptr && secret.count(option->keyword) != 0) {
            error = "the service " + shownValue(service) + " in pg_service.conf holds a "
                    + std::string(option->keyword)
                    + ": passwords belong in ~/.pgpass or PGPASSFILE";
            return false;
        }
    }
    return true;
}
