#include "dialogs/ModalRunner.h"

#include "dialogs/HeldEscape.h"

#include <QDialog>

namespace {
ModalHook &hook()
{
    static ModalHook h;
    return h;
}
} // namespace

void setModalHook(ModalHook h) { hook() = std::move(h); }

int runModal(QDialog &dialog)
{
    // A question that came up while Escape was held down is not answered by
    // the key's repeats.
    ignoreHeldEscape(dialog);
    if (!hook())
        return dialog.exec();
    dialog.show();
    hook()(dialog);
    // Closing a dialog that is still up rejects it, as the window's close
    // button would, through whatever the dialog does on a rejection.
    if (dialog.isVisible())
        dialog.close();
    return dialog.result();
}
