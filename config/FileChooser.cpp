/*
 * Holds one process-wide chooser in a function-local static; chooseFile calls it when set and
 * otherwise opens Qt's save or open dialog by the request's kind.
 */
#include "config/FileChooser.h"

#include <QFileDialog>

namespace {
FileChooser &installedChooser()
{
    static FileChooser chooser;
    return chooser;
}
} // namespace

void setFileChooser(FileChooser chooser) { installedChooser() = std::move(chooser); }

QString chooseFile(const FileRequest &request)
{
    // An empty std::function tests false, so setting an empty chooser brings the system dialogs
    // back.
    if (installedChooser())
        return installedChooser()(request);
    if (request.kind == FileRequest::Kind::Save)
        return QFileDialog::getSaveFileName(request.parent, request.caption, request.directory,
                                            request.filter);
    return QFileDialog::getOpenFileName(request.parent, request.caption, request.directory,
                                        request.filter);
}
