/*
 * Sends every save request either to the function installed with setSaveFileChooser or to Qt's
 * save dialog; that function sits in one static that both calls share.
 */
#include "views/SaveFileChooser.h"

#include <QFileDialog>

namespace {
SaveFileChooser &installedChooser()
{
    static SaveFileChooser chooser;
    return chooser;
}
} // namespace

void setSaveFileChooser(SaveFileChooser chooser) { installedChooser() = std::move(chooser); }

SaveFileAnswer chooseSaveFile(const SaveFileRequest &request)
{
    if (installedChooser())
        return installedChooser()(request);
    SaveFileAnswer answer;
    // Starts on the first filter so the dialog preselects it; Qt then overwrites it with the type
    // the user left selected.
    answer.filter = request.filters.value(0);
    answer.path = QFileDialog::getSaveFileName(request.parent, request.caption,
                                               request.suggestedPath,
                                               request.filters.join(QStringLiteral(";;")),
                                               &answer.filter);
    return answer;
}
