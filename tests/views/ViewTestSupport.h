#pragma once

#include "sim/SimController.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QSize>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

// A colour no view ever paints, so an untouched pixel is told apart from a
// black or grey cell.
inline QColor untouched() { return QColor(10, 200, 30); }

// Paints a view the way its paint handler would, into an image.
template <class View>
QImage renderView(View &view, QSize size = QSize(830, 685))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(untouched());
    QPainter painter(&image);
    view.paintView(painter);
    painter.end();
    return image;
}

inline QColor grey(int v) { return QColor(v, v, v); }
inline QColor pixel(const QImage &image, int x, int y) { return image.pixelColor(x, y); }

// A touch dot: the 16 x 16 disk fills x from centre - 8 to centre + 7 on its
// middle row and y from centre - 7 to centre + 7 on its middle column.
inline void expectDotAt(const QImage &image, int cx, int cy)
{
    const QColor red(255, 0, 0);
    EXPECT_EQ(image.pixelColor(cx, cy), red) << "centre " << cx << "," << cy;
    EXPECT_EQ(image.pixelColor(cx - 8, cy), red) << "left edge";
    EXPECT_NE(image.pixelColor(cx - 9, cy), red) << "left of the dot";
    EXPECT_EQ(image.pixelColor(cx + 7, cy), red) << "right edge";
    EXPECT_NE(image.pixelColor(cx + 8, cy), red) << "right of the dot";
    EXPECT_EQ(image.pixelColor(cx, cy - 7), red) << "top edge";
    EXPECT_NE(image.pixelColor(cx, cy - 8), red) << "above the dot";
    EXPECT_EQ(image.pixelColor(cx, cy + 7), red) << "bottom edge";
    EXPECT_NE(image.pixelColor(cx, cy + 8), red) << "below the dot";
}

// The set-feature requests with this command byte, in the order sent.
inline std::vector<SimReport> requestsWith(const SimController &sim, std::uint8_t command)
{
    std::vector<SimReport> out;
    for (const SimReport &r : sim.setFeatureLog())
        if (r[1] == command)
            out.push_back(r);
    return out;
}

// The payload byte 2 of every request with this command.
inline std::vector<int> modesSent(const SimController &sim, std::uint8_t command)
{
    std::vector<int> out;
    for (const SimReport &r : requestsWith(sim, command))
        out.push_back(r[2]);
    return out;
}
