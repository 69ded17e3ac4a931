#pragma once

#include "cli/CliContext.h"
#include "cli/CliRequest.h"

#include <cstdint>
#include <string>
#include <vector>

class ControllerState;

// update [--file IMAGE]: programs firmware from the firmware server, as the
// window does, or from an image file.
int runUpdate(const CliRequest &request, const CliContext &context);

// An image file's bytes; `error` when it cannot be read. Of a file larger
// than any image only the first bytes are read, enough to refuse it.
struct ImageFile {
    std::vector<std::uint8_t> bytes;
    std::uintmax_t size = 0;  // the whole file's
    std::string error;
};
ImageFile readImageFile(const std::string &path);

// Why a programming ended as it did, from updateStatus and updateDetail:
// the window's message with its detail number, what it means, and both
// codes.
std::string updateFailureText(const ControllerState &state);
