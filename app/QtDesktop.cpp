#include "app/QtDesktop.h"

#include "link/ControllerState.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>

QSize qtDesktopSize()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->virtualGeometry().size() : QSize(0, 0);
}

namespace {
void desktopSizeForState(int &width, int &height)
{
    const QSize size = qtDesktopSize();
    width = size.width();
    height = size.height();
}
} // namespace

void installQtDesktopSizeSource() { ControllerState::setDesktopSizeSource(&desktopSizeForState); }

QPoint centredPosition(const QSize &desktop, const QSize &window)
{
    // C++ integer division truncates toward zero, also for a window wider
    // than the desktop.
    return QPoint((desktop.width() - window.width()) / 2, (desktop.height() - window.height()) / 2);
}

void centreOnDesktop(QWidget &window)
{
    window.move(centredPosition(qtDesktopSize(), window.geometry().size()));
}
