#pragma once

#include <QIcon>
#include <QString>

// The window icon: the picture in `path` (normally "logo.jpg" in the working
// directory, so a reseller can brand the program), or the built-in title
// picture when that file is missing or cannot be decoded.
QIcon windowIconFrom(const QString &path);
