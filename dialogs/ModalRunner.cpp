#include "dialogs/ModalRunner.h"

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
    if (!hook())
        return dialog.exec();
    dialog.show();
    hook()(dialog);
    if (dialog.isVisible())
        dialog.reject();
    return dialog.result();
}
