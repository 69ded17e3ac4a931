#pragma once

#include <string>

constexpr const char *kStartupLogName = "VeC.log";

// Writes the start-up frame log: the electrode counts, the signal frame
// ('S', unsigned) and the threshold frame ('R', signed, without its border
// cells), each number right-aligned in four characters. Reads both frames
// from the controller into ControllerState::rawFrame on the way and zeroes
// every threshold byte once it is written. A file that cannot be created
// leaves everything as it was: no frame is read then.
void writeStartupLog(const std::string &path = kStartupLogName);

// Where this start's log goes: "VeC.log" in the working directory, or under
// the state folder when the working directory is the home folder (a start
// from the menu). Empty, with a diagnostic line, when that folder cannot be
// made: the program goes on without the log.
std::string startupLogPlace();
