#pragma once

#include <cstddef>
#include <string>

// The first line of a small file the program keeps for itself (the chosen
// controller), without its line end and cut at `maxLength` characters.
// Read from the window's own thread, so nothing may wait: the file is
// opened without blocking and without following a link, and only a regular
// file is read; a FIFO, a device or a link there reads as empty, as does a
// file that cannot be opened.
std::string firstLineOfRegularFile(const std::string &path, std::size_t maxLength);
