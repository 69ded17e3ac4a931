#include "app/WindowIcon.h"

#include "app/AppResources.h"

#include <QImage>
#include <QImageReader>
#include <QPixmap>

QIcon windowIconFrom(const QString &path)
{
    QImageReader reader(path);
    const QImage image = reader.read();
    if (!image.isNull())
        return QIcon(QPixmap::fromImage(image));
    initAppResources();
    return QIcon(QStringLiteral(":/ICO/ICO_TITLE"));
}
