#include "app/QtDesktop.h"

#include "link/ControllerState.h"
#include "views/ScreenSize.h"

#include <QApplication>
#include <QScreen>
#include <QWidget>

#include <atomic>

namespace {
// The record is rebuilt on the controller thread (a switch of controllers),
// where no screen may be asked: the size is taken once, here.
std::atomic<int> recordWidth{0};
std::atomic<int> recordHeight{0};

void desktopSizeForState(int &width, int &height)
{
    width = recordWidth;
    height = recordHeight;
}

QRect screenArea(const QScreen *screen)
{
    const QPoint origin = screen != nullptr ? screen->geometry().topLeft() : QPoint();
    return QRect(origin, screenSize(screen));
}
} // namespace

void installQtDesktopSizeSource()
{
    const QSize size = screenSize(QGuiApplication::primaryScreen());
    recordWidth = size.width();
    recordHeight = size.height();
    ControllerState::setDesktopSizeSource(&desktopSizeForState);
}

QPoint centredPosition(const QRect &screen, const QSize &window)
{
    // C++ integer division truncates toward zero, also for a window larger
    // than the screen.
    return screen.topLeft() + QPoint((screen.width() - window.width()) / 2,
                                     (screen.height() - window.height()) / 2);
}

void centreOnScreen(QWidget &window)
{
    const QScreen *screen = screenOf(QApplication::activeWindow());
    window.move(centredPosition(screenArea(screen), window.geometry().size()));
}
