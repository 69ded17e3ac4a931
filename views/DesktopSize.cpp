/*
 * Answers the desktop size from a query that tests may replace; with none set, it uses the primary
 * screen's virtual size, or an empty size when there is no screen.
 */
#include "views/DesktopSize.h"

#include <QGuiApplication>
#include <QScreen>

namespace {
DesktopSizeQuery &query()
{
    static DesktopSizeQuery q;
    return q;
}
} // namespace

void setDesktopSizeQuery(DesktopSizeQuery q) { query() = std::move(q); }

QSize desktopSize()
{
    if (query())
        return query()();
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->virtualSize() : QSize();
}
