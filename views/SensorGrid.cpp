/*
 * Places the grid in a dialog and maps each touch's 0..4095 coordinates onto its pixels.
 */
#include "views/SensorGrid.h"

#include "link/ControllerState.h"

#include <QPainter>

#include <algorithm>

namespace sensorgrid {

QRect gridRect(QSize viewSize)
{
    // A dialog narrower than the margins still gets a one-pixel grid: width 20 gives max(1, -10) =
    // 1.
    return QRect(kLeft, kTop, std::max(1, viewSize.width() - kLeft - kMargin),
                 std::max(1, viewSize.height() - kTop - kMargin));
}

void paintTouchDots(QPainter &painter, const QRect &grid, const std::vector<TouchPoint> &touches,
                    DotRange range)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 0, 0));
    for (const TouchPoint &touch : touches) {
        // Multiplying first keeps precision: x 2048 on an 800-pixel grid lands at 400.
        int px = touch.x * grid.width() / kTouchScale;
        int py = touch.y * grid.height() / kTouchScale;
        if (range == DotRange::ClampedToGrid) {
            px = std::clamp(px, 0, grid.width());
            py = std::clamp(py, 0, grid.height());
        }
        painter.drawEllipse(touchDot(grid, px, py));
    }
}

} // namespace sensorgrid
