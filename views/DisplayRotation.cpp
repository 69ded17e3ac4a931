#include "views/DisplayRotation.h"

#include <QGuiApplication>
#include <QScreen>

namespace {
DisplayRotationSource &source()
{
    static DisplayRotationSource s;
    return s;
}

int qtRotation()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return 0;
    const Qt::ScreenOrientation native = screen->nativeOrientation();
    const Qt::ScreenOrientation current = screen->orientation();
    if (native == Qt::PrimaryOrientation || current == Qt::PrimaryOrientation)
        return 0;
    return screen->angleBetween(native, current) / 90;
}
} // namespace

void setDisplayRotationSource(DisplayRotationSource s) { source() = std::move(s); }

int displayRotation()
{
    const int code = source() ? source()() : qtRotation();
    return code >= 0 && code <= 3 ? code : 0;
}
