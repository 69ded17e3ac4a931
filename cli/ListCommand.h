#pragma once

#include "cli/CliContext.h"
#include "cli/CliRequest.h"
#include "cli/DeviceChoice.h"

#include <string>
#include <vector>

// list: every attached controller, one a line or as a JSON array. With
// --device, only that one.
int runList(const CliRequest &request, const CliContext &context);

// One line a controller: path, USB identity, mode, product, ID; "busy" in
// place of product and ID when another program holds it, "-" for what it
// did not tell.
std::string listLines(const std::vector<ListedController> &controllers);
// [{"path", "usb", "mode", "product", "id", "busy"}, ...]; product and id
// are null when not told.
std::string listJson(const std::vector<ListedController> &controllers);
