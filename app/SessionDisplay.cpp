/*
 * Turns the X and Wayland display names a copy sees into one tag per display session, so different
 * spellings of one display give one tag. sessionDisplayTag picks the Wayland or the X name from
 * the platform plugin, hands it to the matching normaliser, then replaces slashes so the tag fits
 * in a file name.
 */
#include "app/SessionDisplay.h"

#include <QDir>
#include <QFileInfo>

namespace {

bool isLoopback(const QString &host)
{
    return host == QLatin1String("localhost") || host == QLatin1String("127.0.0.1") ||
           host == QLatin1String("[::1]") || host == QLatin1String("::1");
}

QString fileNameSafe(QString name)
{
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    return name;
}

} // namespace

QString normalisedX11Display(const QString &display)
{
    // The last colon splits host from number, so an IPv6 host keeps its own colons: "::1:0" gives
    // host "::1" and number "0".
    const int colon = display.lastIndexOf(QLatin1Char(':'));
    if (colon < 0)
        return display;
    QString host = display.left(colon).toLower();
    // xcb's protocol prefix: "unix/host:N" and "tcp/host:N".
    bool local = host == QLatin1String("unix") || host.isEmpty();
    if (host.startsWith(QLatin1String("unix/"))) {
        local = true;
    } else if (host.startsWith(QLatin1String("tcp/"))) {
        host = host.mid(4);
    }
    if (!local && isLoopback(host))
        host = QStringLiteral("localhost");

    // Screen number and leading zeros go: ":010.1" keeps "010", which parses to 10 and comes back
    // as ":10". A part that is not a number is kept as written.
    QString number = display.mid(colon + 1);
    const int dot = number.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        number.truncate(dot);
    bool numeric = false;
    const uint value = number.toUInt(&numeric);
    if (numeric)
        number = QString::number(value);
    return (local ? QString() : host) + QLatin1Char(':') + number;
}

QString normalisedWaylandDisplay(const QString &display, const QString &runtimeFolder)
{
    if (display.isEmpty())
        return QStringLiteral("wayland-0");
    if (!display.startsWith(QLatin1Char('/')))
        return display;
    const QFileInfo socket(QDir::cleanPath(display));
    // Both sides pass through cleanPath, so "/run/x//wayland-1" with runtime folder "/run/x/"
    // gives "wayland-1".
    if (!runtimeFolder.isEmpty() &&
        socket.absolutePath() == QDir::cleanPath(runtimeFolder))
        return socket.fileName();
    return QDir::cleanPath(display);
}

QString sessionDisplayTag(const QString &platform, const QString &x11Display,
                          const QString &waylandDisplay, const QString &runtimeFolder)
{
    bool wayland = platform.startsWith(QLatin1String("wayland"));
    if (platform != QLatin1String("xcb") && !wayland)
        wayland = x11Display.isEmpty() && !waylandDisplay.isEmpty();
    if (wayland)
        return fileNameSafe(normalisedWaylandDisplay(waylandDisplay, runtimeFolder));
    if (x11Display.isEmpty())
        return QStringLiteral("nodisplay");
    return fileNameSafe(normalisedX11Display(x11Display));
}
