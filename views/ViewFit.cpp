#include "views/ViewFit.h"

#include "views/ScreenSize.h"

#include <QApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace viewfit {

namespace {
AvailableAreaQuery &query()
{
    static AvailableAreaQuery q;
    return q;
}
} // namespace

void setAvailableAreaQuery(AvailableAreaQuery q) { query() = std::move(q); }

QSize fittedSize(QSize available)
{
    if (available.isEmpty())
        return kFullSize;
    return kFullSize.boundedTo(available);
}

QScreen *viewScreen() { return screenOf(QApplication::activeWindow()); }

QSize availableArea(const QScreen *screen)
{
    if (query())
        return query()();
    return screen ? screen->availableGeometry().size() : QSize();
}

QMargins expectedFrame()
{
    const QWidget *opener = QApplication::activeWindow();
    const QWindow *handle = opener != nullptr ? opener->windowHandle() : nullptr;
    if (handle == nullptr || !opener->isVisible() ||
        opener->windowFlags().testFlag(Qt::FramelessWindowHint))
        return {};
    const QMargins frame = handle->frameMargins();
    // A frame is never negative; a window not yet framed reads as none.
    QMargins counted(std::max(0, frame.left()), std::max(0, frame.top()),
                     std::max(0, frame.right()), std::max(0, frame.bottom()));
    // Scaled, the frame's device pixels round to whole ones either way (a
    // 5-pixel border is 2.5 at scale 2): a pixel more on each side keeps
    // the rounding from pushing the frame's edge off the screen.
    if (counted != QMargins() && handle->devicePixelRatio() > 1.0)
        counted += QMargins(1, 1, 1, 1);
    return counted;
}

void fitToScreen(QWidget &view)
{
    QScreen *screen = viewScreen();
    if (screen != nullptr)
        view.setScreen(screen);
    const QMargins frame = expectedFrame();
    const QSize framing(frame.left() + frame.right(), frame.top() + frame.bottom());
    // The title bar is on the screen too: a view as high as the screen
    // would lose its bottom edge under a window manager.
    QSize available = availableArea(screen);
    if (!available.isEmpty())
        available = (available - framing).expandedTo(QSize(1, 1));
    if (!available.isEmpty()) {
        view.setMinimumSize(kMinimumSize.boundedTo(available));
        view.setMaximumSize(available);
    }
    view.resize(fittedSize(available));
    if (screen != nullptr) {
        // On the opener's screen, frame and all; a top-level window's
        // position is that of its frame.
        const QRect area = screen->availableGeometry();
        const QSize outer = view.size() + framing;
        view.move(area.topLeft() + QPoint(std::max(0, (area.width() - outer.width()) / 2),
                                          std::max(0, (area.height() - outer.height()) / 2)));
    }
}

} // namespace viewfit
