#pragma once

#include <cstdio>
#include <string>

enum class TextLineRead { Line, TooLong, EndOfFile };

// Reads the next line of a settings-style text file into `line`, without
// its line end: LF, or CR LF as files written on Windows have it. A last line
// without a line end is still a line. A line of more than `maxLength`
// characters is TooLong, and reading stops at the first character that makes
// it so: a file without line breaks, or a device, is not read to its end.
TextLineRead readTextLine(std::FILE *file, std::string &line, std::size_t maxLength);
