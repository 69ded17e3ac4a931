/*
 * Reads byte by byte up to LF, then drops one trailing CR, so CR LF and LF lines read alike.
 */
#include "config/TextLine.h"

bool readTextLine(std::FILE *file, std::string &line)
{
    line.clear();
    int c = 0;
    bool readAny = false;
    while ((c = std::fgetc(file)) != EOF) {
        readAny = true;
        if (c == '\n')
            break;
        line.push_back(static_cast<char>(c));
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return readAny;
}
