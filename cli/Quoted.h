#pragma once

#include <string>

// An argument as an error line quotes it: between single quotes, with every
// control byte, quote and backslash written as an escape, so a file name with
// a newline in it cannot start a line of its own in the program's output.
std::string quoted(const std::string &text);
