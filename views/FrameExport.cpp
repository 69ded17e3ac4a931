/*
 * Saves a frame through a save dialog that offers two filters. The chosen name becomes a .csv path
 * and the values are written there. Only when the values-and-picture filter was chosen is a PNG
 * then written beside it under the same base name. Each write goes through writeFile, which shows
 * any failure in a warning box and returns false, so a failed CSV stops before any picture is
 * tried. imageOf turns a FramePicture into the opaque RGB32 image used for that PNG.
 */
#include "views/FrameExport.h"

#include "views/FramePicture.h"

#include "dialogs/ModalRunner.h"
#include "views/SaveFileChooser.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QSaveFile>

namespace frameexport {

namespace {

QString tr(const char *text) { return QCoreApplication::translate("FrameExport", text); }

void showFailure(QWidget *view, const QString &path, const QString &reason)
{
    QMessageBox box(QMessageBox::Warning, tr("Save"),
                    tr("Could not write %1: %2").arg(QDir::toNativeSeparators(path), reason),
                    QMessageBox::Ok, view);
    runModal(box);
}

// QSaveFile leaves an existing file as it was unless the whole new one made
// it to the disk.
template <class Write>
bool writeFile(QWidget *view, const QString &path, Write write)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        showFailure(view, path, file.errorString());
        return false;
    }
    // A write callback can fail without setting an error string; the generic reason is shown then.
    if (!write(file) || !file.commit()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        showFailure(view, path, reason.isEmpty() ? tr("the data could not be written") : reason);
        return false;
    }
    return true;
}

} // namespace

QString valuesFilter() { return tr("Frame values (*.csv)"); }

QString valuesAndPictureFilter() { return tr("Frame values and picture (*.csv *.png)"); }

// For example, "scan" becomes "scan.csv", "scan.PNG" becomes "scan.csv", and "scan.txt" is kept as
// typed.
QString csvPathFor(const QString &chosen)
{
    const QFileInfo info(chosen);
    const QString suffix = info.suffix().toLower();
    if (suffix.isEmpty())
        return chosen + QStringLiteral(".csv");
    // With both types offered, a name typed with the picture's suffix still
    // means the pair.
    if (suffix == QLatin1String("png"))
        return chosen.left(chosen.size() - suffix.size()) + QStringLiteral("csv");
    return chosen;
}

// Only the suffix is replaced, so "scan.csv" gives "scan.png" in the same directory.
QString pngPathFor(const QString &csvPath)
{
    const QFileInfo info(csvPath);
    return csvPath.left(csvPath.size() - info.suffix().size()) + QStringLiteral("png");
}

bool saveFrame(QWidget *view, const QString &suggestedName, const std::string &csv,
               const QImage &picture)
{
    SaveFileRequest request;
    request.parent = view;
    request.caption = tr("Save the frame");
    request.suggestedPath = suggestedName;
    request.filters = QStringList{valuesFilter(), valuesAndPictureFilter()};
    const SaveFileAnswer answer = chooseSaveFile(request);
    // With no path chosen, nothing is written and the save reports false.
    if (answer.path.isEmpty())
        return false;

    const QString csvPath = csvPathFor(answer.path);
    const bool csvWritten = writeFile(view, csvPath, [&csv](QSaveFile &file) {
        return file.write(csv.data(), static_cast<qint64>(csv.size())) ==
               static_cast<qint64>(csv.size());
    });
    if (!csvWritten)
        return false;
    // With the values-only filter, the written CSV alone makes the save succeed.
    if (answer.filter != valuesAndPictureFilter())
        return true;
    return writeFile(view, pngPathFor(csvPath),
                     [&picture](QSaveFile &file) { return picture.save(&file, "PNG"); });
}

QImage imageOf(const FramePicture &picture)
{
    QImage image(FramePicture::kWidth, FramePicture::kHeight, QImage::Format_RGB32);
    for (int y = 0; y < FramePicture::kHeight; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < FramePicture::kWidth; ++x)
            line[x] = 0xFF000000u | picture.at(x, y);
    }
    return image;
}

} // namespace frameexport
