#include "app/QtDesktop.h"

#include "link/ControllerState.h"
#include "views/DesktopSize.h"

#include <QWidget>

namespace {
void desktopSizeForState(int &width, int &height)
{
    const QSize size = desktopSize();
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
    window.move(centredPosition(desktopSize(), window.geometry().size()));
}
