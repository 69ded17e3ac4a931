#include "views/SensorGrid.h"

#include "link/ControllerState.h"

#include <QPainter>

#include <algorithm>

namespace sensorgrid {

void paintTouchDots(QPainter &painter, const std::vector<TouchPoint> &touches, DotRange range)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 0, 0));
    for (const TouchPoint &touch : touches) {
        int px = touch.x * kWidth / kTouchScale;
        int py = touch.y * kHeight / kTouchScale;
        if (range == DotRange::ClampedToGrid) {
            px = std::clamp(px, 0, kWidth);
            py = std::clamp(py, 0, kHeight);
        }
        painter.drawEllipse(touchDot(px, py));
    }
}

} // namespace sensorgrid
