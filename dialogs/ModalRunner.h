#pragma once

#include <functional>

class QDialog;

// Every modal dialog of the program is run through here, so a test can
// answer it (click its buttons, pick a file) instead of waiting for a person.
// Without a hook this is QDialog::exec().
int runModal(QDialog &dialog);

// The hook receives the dialog, already shown; it must close it. Passing an
// empty function restores exec().
using ModalHook = std::function<void(QDialog &)>;
void setModalHook(ModalHook hook);
