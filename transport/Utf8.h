#pragma once

#include <cstddef>
#include <string>

// Text from outside (a path, a recording) judged as UTF-8: the length of
// the well-formed character at `at` among the first `end` bytes of `text`
// (no overlong form, no surrogate, nothing past U+10FFFF) and its code;
// 0 when the byte there starts none.
std::size_t utf8CharacterAt(const std::string &text, std::size_t at, std::size_t end, unsigned &code);

// Outside text on one line of the program's output: a well-formed printable
// character as it is; a control character (C0, DEL, C1), a byte that is no
// part of a character and a backslash as escapes (\n, \r, \t, \xHH, \\), so
// nothing reaches a terminal as a control sequence or starts a line of its
// own, and different bytes never show alike. Plain text shows unchanged.
std::string shownText(const std::string &text);
