#pragma once

#include "cli/CliContext.h"
#include "cli/CliRequest.h"

#include <string>

class ControllerState;

// info: status, version and ID, as lines or as one JSON object.
int runInfo(const CliRequest &request, const CliContext &context);

// What the controller told, from the record after ReadStatus and ReadId;
// `inLoader` when it waits in its loader and told only its product.
std::string infoLines(const ControllerState &state, bool inLoader);
std::string infoJson(const ControllerState &state, bool inLoader);
