#include "views/SensorGrid.h"

#include "link/ControllerState.h"

#include <QPainter>

#include <algorithm>

namespace sensorgrid {

void paintTouchDots(QPainter &painter, const ControllerState &state, DotRange range)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 0, 0));
    const int count = std::min<int>(state.touchCount, kMaxTouches);
    for (int n = 0; n < count; ++n) {
        int px = state.touchList[n].x * kWidth / kTouchScale;
        int py = state.touchList[n].y * kHeight / kTouchScale;
        if (range == DotRange::ClampedToGrid) {
            px = std::clamp(px, 0, kWidth);
            py = std::clamp(py, 0, kHeight);
        }
        painter.drawEllipse(touchDot(px, py));
    }
}

} // namespace sensorgrid
