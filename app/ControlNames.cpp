#include "app/ControlNames.h"

#include <QCoreApplication>
#include <QLabel>
#include <QString>
#include <QWidget>

#include <utility>

namespace {

struct ControlName {
    const char *objectName;
    const char *name;
    const char *description;
};

// Names say what a control is, never what it holds: the value is the
// control's own to tell (a check state, a current item, a text).
const ControlName kControlNames[] = {
    {"tabWidget", QT_TRANSLATE_NOOP("ControlNames", "Pages"), nullptr},
    {"labelGraph", QT_TRANSLATE_NOOP("ControlNames", "USB connection"), nullptr},
    {"labelFPS", QT_TRANSLATE_NOOP("ControlNames", "Report rate"), nullptr},
    {"checkBoxEnableUSB", QT_TRANSLATE_NOOP("ControlNames", "Touch reporting"),
     QT_TRANSLATE_NOOP("ControlNames", "While checked, the controller reports touches to the system")},
    {"pushButtonRaw", QT_TRANSLATE_NOOP("ControlNames", "Raw sensor data"),
     QT_TRANSLATE_NOOP("ControlNames", "Opens the raw sensor view with the broken-line test")},
    {"pushButtonCalib", QT_TRANSLATE_NOOP("ControlNames", "Calibrate touch area"),
     QT_TRANSLATE_NOOP("ControlNames", "Opens the full-screen touch area calibration")},
    {"pushButtonGraph", QT_TRANSLATE_NOOP("ControlNames", "Threshold graph"),
     QT_TRANSLATE_NOOP("ControlNames", "Opens the threshold view of the touches")},
    {"comboBox", QT_TRANSLATE_NOOP("ControlNames", "Noise filter"),
     QT_TRANSLATE_NOOP("ControlNames", "The controller's noise rejection filter")},
    // Its description is its state, kept by the window.
    {"pBUpdate", QT_TRANSLATE_NOOP("ControlNames", "Firmware upgrade"), nullptr},
    {"textFoilSize", QT_TRANSLATE_NOOP("ControlNames", "Foil size"),
     QT_TRANSLATE_NOOP("ControlNames", "The foil size the firmware supports; editable after Set")},
    {"comboBoxLayout", QT_TRANSLATE_NOOP("ControlNames", "Layout"),
     QT_TRANSLATE_NOOP("ControlNames", "Where the controller sits on the foil; editable after Set")},
    // "Set" and "Save" are the button's state and its name at once.
    {"pushButtonSizeSet", nullptr,
     QT_TRANSLATE_NOOP("ControlNames", "Foil size and layout: Set unlocks them, Save sends them")},
    {"settingsButton", QT_TRANSLATE_NOOP("ControlNames", "Advanced parameters"),
     QT_TRANSLATE_NOOP("ControlNames", "Opens the edge enhancement parameters")},
    {"labelUart", QT_TRANSLATE_NOOP("ControlNames", "UART protocol"), nullptr},
};

QString translated(const char *text) { return QCoreApplication::translate("ControlNames", text); }

// On X11 a screen reader knows a combo box by its current item, and learns
// what it is from a label that names it; the form's own captions do that
// for the controls beside them. (The filter's group box title labels it
// without help.)
const std::pair<const char *, const char *> kCaptions[] = {
    {"label_7", "comboBoxLayout"},
    {"label_6", "textFoilSize"},
};

} // namespace

void nameMainWindowControls(QWidget &window)
{
    for (const ControlName &control : kControlNames) {
        auto *widget = window.findChild<QWidget *>(QString::fromLatin1(control.objectName));
        if (widget == nullptr)
            continue;
        if (control.name != nullptr)
            widget->setAccessibleName(translated(control.name));
        if (control.description != nullptr)
            widget->setAccessibleDescription(translated(control.description));
    }
    for (const auto &[captionName, controlName] : kCaptions) {
        auto *caption = window.findChild<QLabel *>(QString::fromLatin1(captionName));
        auto *control = window.findChild<QWidget *>(QString::fromLatin1(controlName));
        if (caption != nullptr && control != nullptr)
            caption->setBuddy(control);
    }
}

QString usbStateText(bool connected, bool busy)
{
    if (busy)
        return translated(QT_TRANSLATE_NOOP("ControlNames", "Busy: another program is using the controller"));
    return connected ? translated(QT_TRANSLATE_NOOP("ControlNames", "Connected"))
                     : translated(QT_TRANSLATE_NOOP("ControlNames", "Not connected"));
}
