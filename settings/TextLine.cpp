#include "settings/TextLine.h"

TextLineRead readTextLine(std::FILE *file, std::string &line, std::size_t maxLength)
{
    line.clear();
    int c = 0;
    bool readAny = false;
    while ((c = std::fgetc(file)) != EOF) {
        readAny = true;
        if (c == '\n')
            break;
        line.push_back(static_cast<char>(c));
        // One character past the limit may still be the CR of a CR LF end;
        // two never are.
        if (line.size() > maxLength + 1 || (line.size() == maxLength + 1 && c != '\r'))
            return TextLineRead::TooLong;
    }
    if (!readAny)
        return TextLineRead::EndOfFile;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line.size() > maxLength ? TextLineRead::TooLong : TextLineRead::Line;
}
