#pragma once

#include <string>

// What one request to the firmware server says. Each program variant
// speaks its own form of it (path and body fields); the variant file
// linked into the program decides.
struct ServerRequestFields {
    std::string user;
    std::string password;
    std::string request; // "VERSION" or "FIRMWARE"
    std::string productLine;
    std::string productRelease;
    std::string firmwareName;
};

// Path and query appended to "https://" and the host.
const char *firmwareServerPath();

// KEY:value pairs joined by commas, written as they stand: the server
// reads them unescaped.
std::string serverRequestBody(const ServerRequestFields &fields);
