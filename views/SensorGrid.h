#pragma once

#include <QImage>
#include <QPainter>
#include <QRect>
#include <QSize>

#include <cstring>
#include <vector>

struct TouchPoint;

// The picture both sensor views share: a grid of cells, one cell per
// electrode crossing, and a red dot per reported touch. At the views' full
// size the grid covers 800 x 600 pixels with its top-left corner at (15, 70)
// of the dialog; a smaller dialog keeps the margins and the strip of
// controls above, and the grid takes the rest.
namespace sensorgrid {

constexpr int kLeft = 15;
constexpr int kTop = 70;
constexpr int kWidth = 800;
constexpr int kHeight = 600;
// Between the grid and the dialog's right and bottom edges.
constexpr int kMargin = 15;
// Touch coordinates run 0..4095 across the whole sensor.
constexpr int kTouchScale = 4095;

// The grid at full size, also the place of a saved picture's grid.
constexpr QRect kFullGrid(kLeft, kTop, kWidth, kHeight);

// Where the grid lies in a dialog of `viewSize`; never less than a pixel.
QRect gridRect(QSize viewSize);

// Fills every cell of `grid` with the grey that greyAt(column, row) gives.
// Column i of n covers x from i*W/n to (i+1)*W/n - 1 of the grid's width W
// and rows likewise, with truncating divisions, so the cells meet without
// gaps and end exactly at the grid's bounds. The cells are written as spans
// into `scratch` and drawn in one go: 11 360 separate rectangles for the
// largest product took several milliseconds of every 80 ms tick.
template <class GreyAt>
void paintCells(QPainter &painter, QImage &scratch, const QRect &grid, int columns, int rows,
                GreyAt greyAt)
{
    if (columns <= 0 || rows <= 0 || grid.isEmpty())
        return;
    const int width = grid.width();
    const int height = grid.height();
    if (scratch.size() != grid.size() || scratch.format() != QImage::Format_RGB32)
        scratch = QImage(grid.size(), QImage::Format_RGB32);
    std::vector<int> columnStart(static_cast<size_t>(columns) + 1);
    for (int i = 0; i <= columns; ++i)
        columnStart[static_cast<size_t>(i)] = i * width / columns;
    for (int j = 0; j < rows; ++j) {
        const int top = j * height / rows;
        const int end = (j + 1) * height / rows;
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
            std::memcpy(scratch.scanLine(y), line, sizeof(QRgb) * static_cast<size_t>(width));
    }
    painter.drawImage(grid.topLeft(), scratch);
}

// The grid area alone as a picture of what `paint(painter, grid)` draws
// there when it paints the dialog. The picture is always the full-size
// grid, 800 x 600, whatever size the dialog has on the screen. What lies
// outside the grid (the part of a dot past its edge) is left out.
template <class Paint>
QImage gridPicture(Paint paint)
{
    QImage picture(kWidth, kHeight, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    painter.translate(-kLeft, -kTop);
    paint(painter, kFullGrid);
    return picture;
}

// The dot of a touch that maps to offset (px, py) of `grid`: a 16-pixel
// disk centred on the grid point itself.
inline QRect touchDot(const QRect &grid, int px, int py)
{
    return QRect(grid.left() + px - 8, grid.top() + py - 8, 16, 16);
}

// Draws the touches as red dots. The raw view shows where the controller
// really puts a touch, even off the grid; the threshold graph keeps the dots
// next to the grid.
enum class DotRange { Unclamped, ClampedToGrid };
void paintTouchDots(QPainter &painter, const QRect &grid, const std::vector<TouchPoint> &touches,
                    DotRange range);

} // namespace sensorgrid
