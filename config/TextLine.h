#pragma once

#include <cstdio>
#include <string>

// Reads the next line of a settings-style text file into `line`, without
// its line end: LF, or CR LF as files written on Windows have it. A last line
// without a line end is still a line. False at the end of the file.
bool readTextLine(std::FILE *file, std::string &line);
