/*
 * Finds a window's screen and a screen's size, where an installed size function, held in one
 * static, answers for every screen alike.
 */
#include "views/ScreenSize.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace {
ScreenSizeQuery &query()
{
    static ScreenSizeQuery q;
    return q;
}
} // namespace

void setScreenSizeQuery(ScreenSizeQuery q) { query() = std::move(q); }

QScreen *screenOf(const QWidget *window)
{
    QScreen *screen = window != nullptr ? window->screen() : nullptr;
    return screen != nullptr ? screen : QGuiApplication::primaryScreen();
}

QSize screenSize(const QScreen *screen)
{
    if (query())
        return query()();
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    // With no screen at all, the size comes back as an empty QSize.
    return screen != nullptr ? screen->size() : QSize();
}
