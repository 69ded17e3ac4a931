#pragma once

#include <QString>

// Which display a window shows on, named so that two names of one display
// are one name: the one-copy guard keeps one window per display session.

// An X display name as the guard names it. The screen number is dropped (a
// window on :84.1 is on the same server as one on :84) and so are leading
// zeros; "unix:N" is the same local socket as ":N". "localhost:N" is left
// apart: ssh's X forwarding listens there, often on a number a local server
// also uses, so it is another session. The loopback addresses name
// localhost; other hosts are kept, in lower case.
QString normalisedX11Display(const QString &display);

// A Wayland display as the guard names it: the socket's name inside the
// runtime folder, also when it is given as a path there; "wayland-0", the
// compositor's default, when unset.
QString normalisedWaylandDisplay(const QString &display, const QString &runtimeFolder);

// The display a program on Qt's `platform` plugin shows its window on:
// "wayland…" follows WAYLAND_DISPLAY, "xcb" follows DISPLAY, and any other
// plugin the one that is set (DISPLAY first); "nodisplay" when neither is.
// The result is safe in a file name.
QString sessionDisplayTag(const QString &platform, const QString &x11Display,
                          const QString &waylandDisplay, const QString &runtimeFolder);
