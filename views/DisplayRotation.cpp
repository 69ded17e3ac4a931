#include "views/DisplayRotation.h"

#include <QGuiApplication>
#include <QScreen>

namespace {
DisplayRotationSource &source()
{
    static DisplayRotationSource s;
    return s;
}

int qtRotation(const QScreen *screen)
{
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return 0;
    return rotationBetween(screen->nativeOrientation(), screen->orientation());
}
} // namespace

int rotationBetween(Qt::ScreenOrientation native, Qt::ScreenOrientation current)
{
    // Quarter turns of each orientation from landscape, as Qt counts them.
    auto quarters = [](Qt::ScreenOrientation o) {
        switch (o) {
        case Qt::PortraitOrientation:
            return 1;
        case Qt::InvertedLandscapeOrientation:
            return 2;
        case Qt::InvertedPortraitOrientation:
            return 3;
        default:
            return 0;
        }
    };
    // Most platforms (X11 among them) never report a native orientation;
    // the display is then taken as built landscape, which nearly all are.
    if (native == Qt::PrimaryOrientation)
        native = Qt::LandscapeOrientation;
    if (current == Qt::PrimaryOrientation)
        current = native;
    return (quarters(current) - quarters(native) + 4) % 4;
}

void setDisplayRotationSource(DisplayRotationSource s) { source() = std::move(s); }

int displayRotation(const QScreen *screen)
{
    const int code = source() ? source()() : qtRotation(screen);
    return code >= 0 && code <= 3 ? code : 0;
}
