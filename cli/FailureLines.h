#pragma once

#include "cli/CliRequest.h"

#include <string>

// The failure lines a line engineer meets most, each with what to do about
// it, so the one line on standard error is enough to act on.

// Nothing attached that this program knows. `listHint`: name the list
// command as the way to see what is attached (not for the list itself).
std::string noControllerText(const std::string &program, bool listHint = true);

// A transfer to a controller that did open failed: `what` names the
// exchange ("the status read").
std::string transferFailedText(const std::string &what);

// A controller's node this user may not open (`error`: the system's error
// number), with the rule that lets the logged-in user open it.
std::string refusedText(const std::string &path, int error);

// --no-wait and another program holds the controller.
std::string busyText();

// A signal ended the run: names what it ended, so the line is right for a
// frame read as for an update.
std::string interruptedText(const CliRequest &request);
