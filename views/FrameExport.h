#pragma once

#include <QImage>
#include <QString>

#include <string>

class QWidget;
struct FramePicture;

// "Save…" of the sensor views. The save dialog offers the values alone or
// the values and the picture; the values go to the chosen file (".csv" added
// when the name has no suffix), the picture to a PNG file of the same base
// name beside it. A file that cannot be written is named in a message box.
namespace frameexport {

// The file types of the save dialog, the values alone first.
QString valuesFilter();
QString valuesAndPictureFilter();

// The two files for the name the user gave.
QString csvPathFor(const QString &chosen);
QString pngPathFor(const QString &csvPath);

// A sensor view's picture as the toolkit's image, for the file and for the
// tests that look at it.
QImage imageOf(const FramePicture &picture);

// Asks where, then writes `csv` and, when asked for, `picture`. False when
// the user cancelled or a write failed.
bool saveFrame(QWidget *view, const QString &suggestedName, const std::string &csv,
               const QImage &picture);

} // namespace frameexport
