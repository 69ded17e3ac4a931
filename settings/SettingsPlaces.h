#pragma once

#include <string>
#include <vector>

// Where the programs' own files live on a Linux desktop. A program started
// from the menu runs in the home folder, which is no place for its files;
// one started in a folder of its own (a test bench, a service folder) keeps
// finding and leaving them beside it, as it always did.

// The settings file `name` in the order it is read, a later file's key
// winning over an earlier one's: /etc/ctrltool/, then $XDG_CONFIG_HOME/
// ctrltool/ (default ~/.config/ctrltool/), then the working directory.
std::vector<std::string> settingsFilePlaces(const std::string &name);

// $XDG_STATE_HOME/ctrltool (default ~/.local/state/ctrltool); empty when no
// home folder is known.
std::string stateDirectory();

// Where a file the program writes goes (the start-up frame log): the working
// directory, unless that is the home folder; then the state directory,
// created when missing. Empty, with a diagnostic line in `problem`, when the
// state directory cannot be made.
std::string placeForWrittenFile(const std::string &name, std::string &problem);
