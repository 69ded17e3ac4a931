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

constexpr int kLargestFoilSize = 300;

enum Tab { TabSettings = 0, TabAdvanced = 1, TabCustom = 2, TabAbout = 3 };

enum class FoilSizeText { Valid, Invalid, TooLarge };

// The window's texts keep the window's translation context.
QString trWindow(const char *text) { return QCoreApplication::translate("MainDialog", text); }

// Digits only; the value is capped while reading so any number of digits is
// judged without overflow. An empty text is 0.
FoilSizeText parseFoilSize(const QString &text, int &value)
{
    int number = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return FoilSizeText::Invalid;
    }
    for (const QChar c : text) {
        number = number * 10 + (c.unicode() - '0');
        if (number > kLargestFoilSize)
            return FoilSizeText::TooLarge;
    }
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
    window = &w;
    ui->setupUi(&w);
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

std::vector<MainPage> MainProgramVariant::pagesOnConnectionChange() const
{
    return {MainPage::Status, MainPage::Advanced, MainPage::Custom, MainPage::About};
}

QString MainProgramVariant::uartText(bool available, int uartMode) const
{
    if (!available)
        return trWindow("Disabled");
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
    ui->labelControllerVersion->setText(trWindow(kProgramVersion));
    if (state.connected) {
        ui->label_product_name->setText(
            QString::fromStdString(state.productLine + state.productRelease));
        ui->labelTouchPoints->setText(QString::number(state.touchPoints));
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
    // Setting the filter above sent the configuration, which carries the
    // layout and size along.
    if (state.connected) {
        ui->comboBoxLayout->setCurrentIndex(state.layout == 'B' ? 0 : 1);
        ui->textFoilSize->setPlainText(QString::number(state.foilSize));
    } else {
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

void MainProgramVariant::connectOwnControls(ShownController &shownController)
{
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
    if (!sizeEditMode) {
        sizeEditMode = true;
        ui->comboBoxLayout->setEnabled(true);
        ui->textFoilSize->setEnabled(true);
        ui->pushButtonSizeSet->setText(trWindow("Save"));
        return;
    }

    int size = 0;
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

    const int layoutChoice = ui->comboBoxLayout->currentIndex();
    if (layoutChoice == 0 || layoutChoice == 1)
        shown->setLayout(layoutChoice == 0 ? 'B' : 'S');
    shown->setFoilSize(size);
    ControllerThread::instance().postWrite([layoutChoice, size] {
        ControllerState &state = ControllerState::instance();
        const char oldLayout = state.layout;
        const int oldSize = state.foilSize;
        if (layoutChoice == 0)
            state.layout = 'B';
        else if (layoutChoice == 1)
            state.layout = 'S';
        state.foilSize = size;
        if (state.layout != oldLayout || state.foilSize != oldSize)
            WriteSettings();
    });
}

void MainProgramVariant::settingsButtonClicked()
{
    ParamDialog dialog;
    centreOnDesktop(dialog);
    runModal(dialog);
}

#include "moc_MainProgramVariant.cpp"
