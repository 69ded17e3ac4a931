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
    if (dialog.isVisible())
        dialog.reject();
    return dialog.result();
}
