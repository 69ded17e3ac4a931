/*
 * Turns a frame into comma-separated text through one template that reads each cell with the raw
 * or threshold accessor. A frame that fails its holds check gives empty text rather than a partial
 * table.
 */
#include "views/FrameCsv.h"

namespace {

template <class CellAt>
std::string csv(int columns, int rows, CellAt cellAt)
{
    std::string text;
    // Up to four characters and a separator per cell.
    text.reserve(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows) * 5);
    // RX rows are the outer loop and TX columns the inner, so a frame of 3 columns and 2 rows
    // gives two lines of three values.
    for (int rx = 0; rx < rows; ++rx) {
        for (int tx = 0; tx < columns; ++tx) {
            if (tx > 0)
                text += ',';
            text += std::to_string(cellAt(tx, rx));
        }
        text += '\n';
    }
    return text;
}

} // namespace

std::string rawFrameCsv(const SensorFrame &frame)
{
    if (!holdsRawCells(frame))
        return {};
    return csv(frame.columns, frame.rows, [&frame](int tx, int rx) { return rawCell(frame, tx, rx); });
}

std::string thresholdFrameCsv(const SensorFrame &frame)
{
    if (!holdsThresholdCells(frame))
        return {};
    return csv(frame.columns, frame.rows,
               [&frame](int tx, int rx) { return thresholdCell(frame, tx, rx); });
}
