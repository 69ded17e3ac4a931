/*
 * Supplies the main program's parts of the shared main window: its form, the tab-to-page map, the
 * UART mode names, and the About and Advanced pages filled from a controller snapshot. The foil
 * size group is driven by one Set/Save button. The first press unlocks layout and size and records
 * what they showed. The second press checks the size, locks the group, updates the ShownController
 * and posts a write to the controller thread. While the group is being edited, refreshes of the
 * Advanced extras leave it alone. connectOwnControls must run before Save can apply a change,
 * since it stores the ShownController.
 */
#include "app/main/MainProgramVariant.h"

#include "app/QtDesktop.h"
#include "app/ShownController.h"
#include "config/ParamDialog.h"
#include "dialogs/ModalRunner.h"
#include "sharing/ControllerSnapshot.h"
#include "link/ControllerState.h"
#include "sharing/ControllerThread.h"
#include "link/TuningCommands.h"

#include "ui_MainDialog.h"

#include <QCoreApplication>
#include <QMessageBox>

namespace {

// Sizes above this are refused with a warning and never sent.
constexpr int kLargestFoilSize = 300;

// The form's tab indices; any other index maps to MainPage::None.
enum Tab { TabSettings = 0, TabAdvanced = 1, TabCustom = 2, TabAbout = 3 };

enum class FoilSizeText { Valid, Invalid, TooLarge };

// The window's texts keep the window's translation context.
QString trWindow(const char *text) { return QCoreApplication::translate("MainDialog", text); }

// Digits only; the value is capped while reading so any number of digits is
// judged without overflow. An empty text is no size at all: sent as 0 it
// would shrink the foil to nothing.
FoilSizeText parseFoilSize(const QString &text, int &value)
{
    int number = 0;
    if (text.isEmpty())
        return FoilSizeText::Invalid;
    // Every character is checked before any value is built, so "999x" is Invalid rather than
    // TooLarge.
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return FoilSizeText::Invalid;
    }
    // Example: "0450" builds 0, 4, 45, then 450, which is over 300, so it is TooLarge; "300" ends
    // at 300 and is Valid.
    for (const QChar c : text) {
        number = number * 10 + (c.unicode() - '0');
        if (number > kLargestFoilSize)
            return FoilSizeText::TooLarge;
    }
    // value is written only on Valid; on the other results the caller's value stays as it was.
    value = number;
    return FoilSizeText::Valid;
}

} // namespace

std::unique_ptr<WindowVariant> createWindowVariant()
{
    return std::make_unique<MainProgramVariant>();
}

MainProgramVariant::MainProgramVariant() : ui(std::make_unique<Ui::MainDialog>()) {}

MainProgramVariant::~MainProgramVariant() = default;

MainWindowWidgets MainProgramVariant::setupForm(QDialog &w)
{
    // The ui widgets exist only after setupUi has run on the window.
    window = &w;
    ui->setupUi(&w);
    // Braced initialisation fills MainWindowWidgets in member order, so this order must match its
    // declaration.
    return {ui->tabWidget,       ui->labelGraph, ui->labelFPS,        ui->checkBoxEnableUSB,
            ui->pushButtonRaw,   ui->pushButtonGraph, ui->pushButtonCalib, ui->pBUpdate,
            ui->comboBox,        ui->labelUart,  ui->label_ID};
}

MainPage MainProgramVariant::pageAt(int tabIndex) const
{
    switch (tabIndex) {
    case TabSettings:
        return MainPage::Status;
    case TabAdvanced:
        return MainPage::Advanced;
    case TabCustom:
        return MainPage::Custom;
    case TabAbout:
        return MainPage::About;
    default:
        return MainPage::None;
    }
}

QString MainProgramVariant::uartText(bool available, int uartMode) const
{
    if (!available)
        return trWindow("Disabled");
    // Modes 1 to 4 have names; 0 or any other value shows Disabled, the same as an unavailable
    // UART.
    switch (uartMode) {
    case 1:
        return trWindow("NORVALE");
    case 2:
        return trWindow("QZ");
    case 3:
        return trWindow("TQM");
    case 4:
        return trWindow("HLN");
    default:
        return trWindow("Disabled");
    }
}

void MainProgramVariant::refreshAboutPage(const ControllerSnapshot &state)
{
    // The program's own version is shown whether or not a controller is connected.
    ui->labelControllerVersion->setText(trWindow(kProgramVersion));
    if (state.connected) {
        ui->label_product_name->setText(
            QString::fromStdString(state.productLine + state.productRelease));
        ui->labelTouchPoints->setText(QString::number(state.touchPoints));
        // Example: fwMajor 2 and fwMinor 5 show "2.5".
        ui->labelFirmwareVersion->setText(QString::number(state.fwMajor) + QLatin1Char('.') +
                                          QString::number(state.fwMinor));
        ui->labelLayout->setText(
            trWindow("RX:%1 TX:%2").arg(state.rxChannels).arg(state.txChannels));
    } else {
        ui->label_product_name->setText(trWindow("N/A"));
        ui->labelTouchPoints->setText(trWindow("N/A"));
        ui->labelFirmwareVersion->setText(trWindow("N/A"));
        ui->labelLayout->setText(trWindow("N/A"));
    }
}

void MainProgramVariant::refreshAdvancedExtras(const ControllerSnapshot &state)
{
    // Every status redraws the page: what the user is editing stays until
    // Save.
    if (sizeEditMode)
        return;
    if (state.connected) {
        // Layout 'B' selects item 0; any other letter selects item 1.
        ui->comboBoxLayout->setCurrentIndex(state.layout == 'B' ? 0 : 1);
        ui->textFoilSize->setPlainText(QString::number(state.foilSize));
    } else {
        // Index -1 leaves the combo with no item chosen.
        ui->comboBoxLayout->setCurrentIndex(-1);
        ui->textFoilSize->clear();
    }
}

std::vector<QWidget *> MainProgramVariant::commandControls() const
{
    return {ui->pushButtonRaw,  ui->pushButtonGraph,   ui->pushButtonCalib,
            ui->checkBoxEnableUSB, ui->comboBox,       ui->comboBoxLayout,
            ui->textFoilSize,   ui->pushButtonSizeSet, ui->settingsButton};
}

QWidget *MainProgramVariant::lastTabStop() const { return ui->settingsButton; }

void MainProgramVariant::connectOwnControls(ShownController &shownController)
{
    // Kept for advanceSizeSet, which uses it on Save whenever a value changed.
    shown = &shownController;
    connect(ui->pushButtonSizeSet, &QPushButton::clicked, this,
            &MainProgramVariant::advanceSizeSet);
    connect(ui->settingsButton, &QPushButton::clicked, this,
            &MainProgramVariant::settingsButtonClicked);
}

void MainProgramVariant::showWarning(const QString &text)
{
    QMessageBox box(QMessageBox::Warning, trWindow("Warning"), text, QMessageBox::Ok);
    runModal(box);
}

void MainProgramVariant::advanceSizeSet()
{
    // First press: enter edit mode. Nothing is sent yet.
    if (!sizeEditMode) {
        sizeEditMode = true;
        // What the group shows now tells, at Save, what the user changed.
        editedFromSize = ui->textFoilSize->toPlainText();
        editedFromLayout = ui->comboBoxLayout->currentIndex();
        ui->comboBoxLayout->setEnabled(true);
        ui->textFoilSize->setEnabled(true);
        ui->pushButtonSizeSet->setText(trWindow("Save"));
        return;
    }

    int size = 0;
    // A bad size keeps edit mode and the Save text, so the user can correct the text and press
    // again.
    switch (parseFoilSize(ui->textFoilSize->toPlainText(), size)) {
    case FoilSizeText::Invalid:
        showWarning(trWindow("Foil Size is invalid."));
        return;
    case FoilSizeText::TooLarge:
        showWarning(trWindow("Foil Size exceeds the supportted range."));
        return;
    case FoilSizeText::Valid:
        break;
    }

    sizeEditMode = false;
    ui->comboBoxLayout->setEnabled(false);
    ui->textFoilSize->setEnabled(false);
    ui->pushButtonSizeSet->setText(trWindow("Set"));

    int shownSize = 0;
    // If the group was empty when Set was pressed, as when no controller was connected, the saved
    // text is Invalid, so any valid size counts as changed. "120" before and "0120" now both parse
    // to 120, so that is no change.
    const bool sizeChanged = parseFoilSize(editedFromSize, shownSize) != FoilSizeText::Valid ||
                             shownSize != size;
    const int layoutChoice = ui->comboBoxLayout->currentIndex();
    // Item -1, with no layout chosen, never counts as a layout change.
    const bool layoutChanged =
        (layoutChoice == 0 || layoutChoice == 1) && layoutChoice != editedFromLayout;
    if (!layoutChanged && !sizeChanged)
        return;
    // 0: the controller keeps its own.
    const char layout = layoutChanged ? (layoutChoice == 0 ? 'B' : 'S') : 0;
    // The shown values change at once, before the write reaches the controller.
    if (layoutChanged)
        shown->setLayout(layout);
    if (sizeChanged)
        shown->setFoilSize(size);
    // Against the controller's values of this moment: a size or layout
    // another program set since the last poll stays unless the user changed
    // that one, and a change the controller already has is not sent.
    ControllerThread::instance().postWrite([layout, sizeChanged, size] {
        // layout, size and the flag are captured by value because the write runs later on the
        // controller thread. The result is true only when the controller's layout or size actually
        // differs from before.
        WriteSettingsChange([layout, sizeChanged, size](ControllerState &state) {
            const char oldLayout = state.layout;
            const int oldSize = state.foilSize;
            if (layout != 0)
                state.layout = layout;
            if (sizeChanged)
                state.foilSize = size;
            return state.layout != oldLayout || state.foilSize != oldSize;
        });
    });
}

void MainProgramVariant::settingsButtonClicked()
{
    // The parameters dialog runs modally, centred on screen, and is destroyed when this returns.
    ParamDialog dialog;
    centreOnScreen(dialog);
    runModal(dialog);
}

#include "moc_MainProgramVariant.cpp"
