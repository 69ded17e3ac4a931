#pragma once

#include <string>

// A station's text as the plant's table keeps it. The table's text is
// UTF-8 and holds no NUL, while an ID is whatever bytes a controller told:
// a backslash is kept as \\, and a NUL or a byte that is not part of UTF-8
// as \xHH (two upper-case hexadecimal digits), the rule the listing uses.
// Every other text is kept as it is, so the plant's rows read as plain
// text in any SQL client, and the bytes come back exactly.
std::string plantText(const std::string &bytes);

// The bytes back from the table's form; what the form cannot hold (a
// backslash before anything else) is kept as it stands.
std::string bytesOfPlantText(const std::string &text);
