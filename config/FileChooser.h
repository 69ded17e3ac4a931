#pragma once

#include <QString>

#include <functional>

class QWidget;

// The file dialogs of the parameter dialog, behind a seam so a test can pick
// (or refuse to pick) a file instead of waiting for a person.
struct FileRequest {
    enum class Kind { OpenExisting, Save };
    Kind kind = Kind::OpenExisting;
    QWidget *parent = nullptr;
    QString caption;
    QString directory;
    QString filter;
};

// The chosen path, or empty text when the dialog was closed without a file.
QString chooseFile(const FileRequest &request);

// Replaces the system's file dialogs; an empty function restores them.
using FileChooser = std::function<QString(const FileRequest &)>;
void setFileChooser(FileChooser chooser);
