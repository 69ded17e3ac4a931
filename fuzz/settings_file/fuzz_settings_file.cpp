// "kvctrl.conf" and every file of its syntax go through SettingsFile, which
// reads its lines with readTextLine; the firmware update then takes its
// server settings and image marker from it.
#include "settings/SettingsFile.h"
#include "fuzz/support/FuzzCheck.h"
#include "fuzz/support/InputFile.h"
#include "transport/Diagnostics.h"
#include "update/ServerSettings.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    setDiagSink([](const std::string &) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static InputFile input;
    const SettingsFile settings(input.write(data, size));
    for (const auto &[key, value] : settings.entries()) {
        // Keys are stored trimmed and upper-cased, so every stored key is
        // found again by value() under its own name.
        for (char c : key)
            fuzzCheck(c < 'a' || c > 'z', "stored keys are upper-case");
        fuzzCheck(settings.value(key) == value, "every stored key is found by value()");
    }

    setServerSettingsLookup([&settings](const std::string &key) { return settings.value(key); });
    const ServerSettings server = readServerSettings();
    fuzzCheck(!server.user.empty() && !server.password.empty(),
              "an empty account setting takes its default");
    // The host has no default: without one no server is asked at all.
    fuzzCheck(server.host == settings.value("FW_SERVER_HOST"), "the host is the file's own");
    fuzzCheck(firmwareServerConfigured() == !server.host.empty(),
              "a server is configured exactly when a host is named");
    readImageMarker();
    setServerSettingsLookup({});
    return 0;
}
