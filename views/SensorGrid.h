#pragma once

#include <QImage>
#include <QPainter>
#include <QRect>
#include <QSize>

#include <cstring>
#include <vector>

struct TouchPoint;

// The picture both sensor views share: a grid of cells covering 800 x 600
// pixels with its top-left corner at (15, 70) of the dialog, one cell per
// electrode crossing, and a red dot per reported touch.
namespace sensorgrid {

constexpr int kLeft = 15;
constexpr int kTop = 70;
constexpr int kWidth = 800;
constexpr int kHeight = 600;
// Touch coordinates run 0..4095 across the whole sensor.
constexpr int kTouchScale = 4095;

// Fills every cell with the grey that greyAt(column, row) gives. Column i
// of n covers x from i*800/n to (i+1)*800/n - 1 and rows likewise, with
// truncating divisions, so the cells meet without gaps and end exactly at
// the grid's bounds. The cells are written as spans into `scratch` and
// drawn in one go: 11 360 separate rectangles for the largest product took
// several milliseconds of every 80 ms tick.
template <class GreyAt>
void paintCells(QPainter &painter, QImage &scratch, int columns, int rows, GreyAt greyAt)
{
    if (columns <= 0 || rows <= 0)
        return;
    if (scratch.size() != QSize(kWidth, kHeight) || scratch.format() != QImage::Format_RGB32)
        scratch = QImage(kWidth, kHeight, QImage::Format_RGB32);
    std::vector<int> columnStart(static_cast<size_t>(columns) + 1);
    for (int i = 0; i <= columns; ++i)
        columnStart[static_cast<size_t>(i)] = i * kWidth / columns;
    for (int j = 0; j < rows; ++j) {
        const int top = j * kHeight / rows;
        const int end = (j + 1) * kHeight / rows;
        if (end == top)
            continue;  // a row thinner than a pixel owns no line
        auto *line = reinterpret_cast<QRgb *>(scratch.scanLine(top));
        for (int i = 0; i < columns; ++i) {
            const int v = greyAt(i, j);
            const QRgb colour = qRgb(v, v, v);
            for (int x = columnStart[static_cast<size_t>(i)]; x < columnStart[static_cast<size_t>(i) + 1]; ++x)
                line[x] = colour;
        }
        for (int y = top + 1; y < end; ++y)
            std::memcpy(scratch.scanLine(y), line, sizeof(QRgb) * kWidth);
    }
    painter.drawImage(kLeft, kTop, scratch);
}

// The grid area alone as a picture, 800 x 600, of what `paint` draws there
// when it paints the dialog. What lies outside the grid (the part of a dot
// past its edge) is left out.
template <class Paint>
QImage gridPicture(Paint paint)
{
    QImage picture(kWidth, kHeight, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    painter.translate(-kLeft, -kTop);
    paint(painter);
    return picture;
}

// The dot of a touch that maps to grid offset (px, py): a 16-pixel disk
// centred on (px + 15, py + 70), i.e. on the grid point itself.
inline QRect touchDot(int px, int py) { return QRect(px + 7, py + 62, 16, 16); }

// Draws the touches as red dots. The raw view shows where the controller
// really puts a touch, even off the grid; the threshold graph keeps the dots
// next to the grid.
enum class DotRange { Unclamped, ClampedToGrid };
void paintTouchDots(QPainter &painter, const std::vector<TouchPoint> &touches, DotRange range);

} // namespace sensorgrid
