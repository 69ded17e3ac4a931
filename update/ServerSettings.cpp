#include "update/ServerSettings.h"

#include "config/SettingsFile.h"

#include <mutex>

const char *const kDefaultServerHost = "firmware.example.com";
const char *const kDefaultServerUser = "kvfmdownload";

namespace {
// The shared download account's password. It is a default only: sites
// with their own account set FW_SERVER_PASSWORD.
const char *const kDefaultServerPassword = "Hn4rTbw8ZsEk2LmY";

std::mutex &seamMutex()
{
    static std::mutex m;
    return m;
}
SettingsLookup &lookupOverride()
{
    static SettingsLookup lookup;
    return lookup;
}
StallLimits &currentLimits()
{
    static StallLimits limits;
    return limits;
}

std::string valueOr(const SettingsLookup &lookup, const char *key, const char *fallback)
{
    std::string value = lookup ? lookup(key) : SettingsFile::instance().value(key);
    return value.empty() ? std::string(fallback) : value;
}
} // namespace

ServerSettings readServerSettings()
{
    SettingsLookup lookup;
    {
        std::lock_guard<std::mutex> lock(seamMutex());
        lookup = lookupOverride();
    }
    ServerSettings settings;
    settings.host = valueOr(lookup, "FW_SERVER_HOST", kDefaultServerHost);
    settings.user = valueOr(lookup, "FW_SERVER_USER", kDefaultServerUser);
    settings.password = valueOr(lookup, "FW_SERVER_PASSWORD", kDefaultServerPassword);
    settings.caFile = valueOr(lookup, "FW_SERVER_CA_FILE", "");
    return settings;
}

void setServerSettingsLookup(SettingsLookup lookup)
{
    std::lock_guard<std::mutex> lock(seamMutex());
    lookupOverride() = std::move(lookup);
}

StallLimits stallLimits()
{
    std::lock_guard<std::mutex> lock(seamMutex());
    return currentLimits();
}

void setStallLimits(const StallLimits &limits)
{
    std::lock_guard<std::mutex> lock(seamMutex());
    currentLimits() = limits;
}
