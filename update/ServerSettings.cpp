/*
 * Reads the firmware server's settings and image marker. Each key comes from the test lookup when
 * one is set and from the settings file otherwise, and an empty value takes the given fallback.
 * The test lookup and the stall limits live in function-local statics behind one mutex. Readers
 * copy them out under that lock and then call the copied lookup without holding it.
 */
#include "update/ServerSettings.h"

#include "settings/SettingsFile.h"
#include "transport/Diagnostics.h"

#include <mutex>

const char *const kDefaultServerUser = "kvfmdownload";

namespace {
// The shared download account's password. It is a default only: sites
// with their own account set FW_SERVER_PASSWORD.
const char *const kDefaultServerPassword = "Hn1eSkc4SqPa8CbJ";

// One lock guards both test seams. It is held only while a value is copied in or out, never while
// a lookup runs.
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

SettingsLookup currentLookup()
{
    std::lock_guard<std::mutex> lock(seamMutex());
    return lookupOverride();
}

std::string valueOr(const SettingsLookup &lookup, const char *key, const char *fallback)
{
    // An empty function means no override is set, so the settings file answers.
    std::string value = lookup ? lookup(key) : SettingsFile::instance().value(key);
    // A key set to an empty string reads the same as a missing one and takes the fallback.
    return value.empty() ? std::string(fallback) : value;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

bool parseMarker(const std::string &text, TrailerMarker &marker)
{
    // Each byte needs two digits, so the text must be exactly twice the marker's length. Upper and
    // lower case digits both parse.
    if (text.size() != 2 * marker.size())
        return false;
    for (std::size_t i = 0; i < marker.size(); ++i) {
        const int high = hexDigit(text[2 * i]);
        const int low = hexDigit(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return false;
        // High digit in the top four bits: "3F" gives 3 << 4 | 15, which is 63.
        marker[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return true;
}
} // namespace

TrailerMarker readImageMarker()
{
    // The empty fallback lets a missing key and an empty value both reach the placeholder below.
    const std::string text = valueOr(currentLookup(), "FW_IMAGE_MARKER", "");
    TrailerMarker marker{};
    if (text.empty())
        return placeholderTrailerMarker();
    if (parseMarker(text, marker))
        return marker;
    // Every image would fail its trailer check; the line tells why.
    diag("FW_IMAGE_MARKER is not 32 hexadecimal digits; the placeholder marker is used\n");
    return placeholderTrailerMarker();
}

ServerSettings readServerSettings()
{
    const SettingsLookup lookup = currentLookup();
    ServerSettings settings;
    settings.host = valueOr(lookup, "FW_SERVER_HOST", "");
    settings.user = valueOr(lookup, "FW_SERVER_USER", kDefaultServerUser);
    settings.password = valueOr(lookup, "FW_SERVER_PASSWORD", kDefaultServerPassword);
    settings.caFile = valueOr(lookup, "FW_SERVER_CA_FILE", "");
    return settings;
}

// Reads every setting through the lookup only to test whether the host is empty.
bool firmwareServerConfigured() { return !readServerSettings().host.empty(); }

// Only brings the settings file's instance into being; the test lookup is not consulted here.
void loadServerSettings() { SettingsFile::instance(); }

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
