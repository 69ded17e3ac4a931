#pragma once

#include "history/PlantServer.h"

#include <string>

// The plant's rows in the forms of the station's own listing, each with
// its station: "STATION  " before a line, "station" first in a JSON object.
// A row at a time, so a listing of the whole plant streams.
std::string plantLine(const PlantRow &row);

class PlantJson {
public:
    // The text for the next row: the array's opening with the first.
    std::string row(const PlantRow &row);
    // The array's closing, or the whole empty array.
    std::string end() const;

private:
    bool started_ = false;
};
