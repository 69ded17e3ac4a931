#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

// The save dialog of the sensor views, behind a seam so a test can name the
// file (and pick the file type) instead of waiting for a person.
struct SaveFileRequest {
    QWidget *parent = nullptr;
    QString caption;
    QString suggestedPath;
    // The file types offered, the first selected; the answer names the one
    // the user left selected.
    QStringList filters;
};

struct SaveFileAnswer {
    QString path;  // empty: the dialog was closed without a file
    QString filter;
};

SaveFileAnswer chooseSaveFile(const SaveFileRequest &request);

// Replaces the system's save dialog; an empty function restores it.
using SaveFileChooser = std::function<SaveFileAnswer(const SaveFileRequest &)>;
void setSaveFileChooser(SaveFileChooser chooser);
