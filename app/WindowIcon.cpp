#include "app/WindowIcon.h"

#include "app/AppResources.h"

#include <QByteArray>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QPixmap>

namespace {

// The icon is made from a decoded picture, never from a file name: given a
// name, QIcon first looks the file up in the shared MIME database, which
// cost more of the start-up than decoding the picture itself. A reader told
// the format goes straight to its decoder; one left to guess loads every
// image format plugin to ask it.
QIcon iconOf(const QString &path, const QByteArray &format = QByteArray())
{
    QImageReader reader(path, format);
    const QImage image = reader.read();
    return image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image));
}

} // namespace

QIcon windowIconFrom(const QString &path)
{
    // Most installations have no logo: asking every image format for a
    // missing file is not worth a start-up.
    if (QFileInfo::exists(path)) {
        const QIcon logo = iconOf(path);
        if (!logo.isNull())
            return logo;
    }
    initAppResources();
    return iconOf(QStringLiteral(":/ICO/ICO_TITLE"), QByteArrayLiteral("png"));
}
