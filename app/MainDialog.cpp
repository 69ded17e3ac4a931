#include "app/MainDialog.h"

#include "app/AppResources.h"
#include "dialogs/ModalRunner.h"
#include "app/QtDesktop.h"
#include "app/StartupLog.h"
#include "app/StatusShown.h"
#include "app/WindowIcon.h"
#include "app/WorkerRelease.h"
#include "config/ParamDialog.h"
#include "link/ControllerState.h"
#include "link/StatusCommands.h"
#include "link/TuningCommands.h"
#include "update/UpdateCheckThread.h"
#include "update/UpdateThread.h"
#include "views/CalibrateArea.h"
#include "views/Graph.h"
#include "views/RawGraph.h"

#include "ui_MainDialog.h"

#include <QMessageBox>
#include <QTimer>

namespace {

constexpr int kLargestFoilSize = 300;

enum Tab { TabSettings = 0, TabAdvanced = 1, TabCustom = 2, TabAbout = 3 };

enum class FoilSizeText { Valid, Invalid, TooLarge };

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

QString uartText(int uartMode)
{
    switch (uartMode) {
    case 1:
        return MainDialog::tr("NORVALE");
    case 2:
        return MainDialog::tr("QZ");
    case 3:
        return MainDialog::tr("TQM");
    case 4:
        return MainDialog::tr("HLN");
    default:
        return MainDialog::tr("Disabled");
    }
}

} // namespace

MainDialog::MainDialog(QWidget *parent) : QDialog(parent), ui(std::make_unique<Ui::MainDialog>())
{
    initAppResources();
    ui->setupUi(this);
    setWindowIcon(windowIconFrom(QStringLiteral("logo.jpg")));
    state = &ControllerState::instance();
    ui->pBUpdate->setEnabled(false);

    if (ReadStatus() > 0) {
        state->connected = 1;
        // The status reply's rate is only trusted from the first poll on.
        state->fps = 0;
        writeStartupLog();
        if (ReadId() > 0)
            showIdText();
    }
    refreshStatusPage();

    pollTimer = new QTimer(this);
    pollTimer->setObjectName(QStringLiteral("pollTimer"));
    pollTimer->start(kStatusPollIntervalMs);
    calibrateArea = new CalibrateArea(this);
    updateCheckThread = new UpdateCheckThread();
    detectDriverStatus();
    updateThread = new UpdateThread();

    connect(ui->tabWidget, &QTabWidget::currentChanged, this, &MainDialog::switchSet);
    // Polling first, so each tick's rate comes from that tick's status.
    connect(pollTimer, &QTimer::timeout, this, &MainDialog::detectDriverStatus);
    connect(pollTimer, &QTimer::timeout, this, &MainDialog::reSetFPS);
    connect(ui->checkBoxEnableUSB, &QCheckBox::clicked, this, &MainDialog::checkBoxUSBClicked);
    connect(ui->pushButtonRaw, &QPushButton::clicked, this, &MainDialog::newRaw);
    connect(ui->pushButtonGraph, &QPushButton::clicked, this, &MainDialog::newGraph);
    connect(ui->pushButtonCalib, &QPushButton::clicked, calibrateArea, &CalibrateArea::calStart);
    connect(ui->pBUpdate, &QPushButton::clicked, this, &MainDialog::UpdateFWStart);
    connect(updateThread, &UpdateThread::done, this, &MainDialog::UpdateFWEnd);
    connect(updateCheckThread, &UpdateCheckThread::done, this, &MainDialog::UpdateCheckEnd);
    connect(ui->comboBox, &QComboBox::currentIndexChanged, this, &MainDialog::AdvancedSelectFilter);
    connect(ui->pushButtonSizeSet, &QPushButton::clicked, this, &MainDialog::advanceSizeSet);
    connect(ui->settingsButton, &QPushButton::clicked, this, &MainDialog::settingsButtonClicked);

    setFixedSize(size());
    sizeEditMode = false;
}

MainDialog::~MainDialog()
{
    delete pollTimer;
    pollTimer = nullptr;
    delete calibrateArea;
    calibrateArea = nullptr;
    // Cutting a firmware programming short can leave the controller without
    // a working image, so the program stays alive (its window already gone)
    // until the programming has ended.
    if (updateThread)
        updateThread->disconnect(this);
    releaseWorker(updateThread, QDeadlineTimer(QDeadlineTimer::Forever));
    updateThread = nullptr;
    // A version check has nothing to lose: its answer is no longer wanted.
    if (updateCheckThread)
        updateCheckThread->disconnect(this);
    releaseWorker(updateCheckThread, QDeadlineTimer(kCheckPatienceMs));
    updateCheckThread = nullptr;
}

void MainDialog::writeStartupLog() { ::writeStartupLog(kStartupLogName); }

void MainDialog::showIdText()
{
    ui->label_ID->setText(QString::fromLatin1(controllerIdText().c_str()));
}

void MainDialog::switchSet()
{
    switch (ui->tabWidget->currentIndex()) {
    case TabSettings:
        refreshStatusPage();
        break;
    case TabAdvanced:
        refreshAdvancedPage();
        break;
    case TabCustom:
        refreshCustomPage();
        break;
    case TabAbout:
        refreshAboutPage();
        break;
    default:
        break;
    }
}

void MainDialog::detectDriverStatus()
{
    const bool answered = ReadStatus() > 0;
    if (state->connected && !answered) {
        forgetLostController(*state);
        // A check still asking the server belongs to this connection; its
        // answer must not be taken for the next one.
        updateCheckThread->connectionLost();
        ui->pBUpdate->setEnabled(false);
        ui->pBUpdate->setText(QString());
        ui->label_ID->setText(QString());
        refreshStatusPage();
        refreshAdvancedPage();
        refreshCustomPage();
        refreshAboutPage();
        return;
    }
    if (!state->connected && answered) {
        state->connected = 1;
        refreshStatusPage();
        refreshAdvancedPage();
        refreshCustomPage();
        refreshAboutPage();
        if (ReadId() > 0)
            showIdText();
        return;
    }
    // A check of an earlier connection may still wait for the server; starting
    // a running thread does nothing, so leave the status idle and try again
    // on a later poll instead of waiting for an answer that is not coming.
    if (state->updateStatus == StatusIdle && ui->tabWidget->currentIndex() == TabAdvanced &&
        state->connected && !updateCheckThread->isRunning()) {
        state->updateStatus = StatusChecking;
        updateCheckThread->start();
    }
}

void MainDialog::checkBoxUSBClicked()
{
    state->usbEnabled = ui->checkBoxEnableUSB->isChecked() ? 1 : 0;
    SetTouchEnable();
}

void MainDialog::reSetFPS()
{
    if (ui->tabWidget->currentIndex() != TabSettings)
        return;
    ui->labelFPS->setText(reportRateText(*state));
}

void MainDialog::newGraph()
{
    Graph graph;
    runModal(graph);
}

void MainDialog::newRaw()
{
    RawGraph rawGraph;
    runModal(rawGraph);
}

void MainDialog::AdvancedSelectFilter()
{
    state->filter = ui->comboBox->currentIndex() + 1;
    WriteSettings();
}

void MainDialog::showWarning(const QString &text)
{
    QMessageBox box(QMessageBox::Warning, tr("Warning"), text, QMessageBox::Ok);
    runModal(box);
}

void MainDialog::advanceSizeSet()
{
    if (!sizeEditMode) {
        sizeEditMode = true;
        ui->comboBoxLayout->setEnabled(true);
        ui->textFoilSize->setEnabled(true);
        ui->pushButtonSizeSet->setText(tr("Save"));
        return;
    }

    int size = 0;
    switch (parseFoilSize(ui->textFoilSize->toPlainText(), size)) {
    case FoilSizeText::Invalid:
        showWarning(tr("Foil Size is invalid."));
        return;
    case FoilSizeText::TooLarge:
        showWarning(tr("Foil Size exceeds the supportted range."));
        return;
    case FoilSizeText::Valid:
        break;
    }

    sizeEditMode = false;
    ui->comboBoxLayout->setEnabled(false);
    ui->textFoilSize->setEnabled(false);
    ui->pushButtonSizeSet->setText(tr("Set"));

    const char oldLayout = state->layout;
    const int oldSize = state->foilSize;
    if (ui->comboBoxLayout->currentIndex() == 0)
        state->layout = 'B';
    else if (ui->comboBoxLayout->currentIndex() == 1)
        state->layout = 'S';
    state->foilSize = size;
    if (state->layout != oldLayout || state->foilSize != oldSize)
        WriteSettings();
}

void MainDialog::settingsButtonClicked()
{
    ParamDialog dialog;
    centreOnDesktop(dialog);
    runModal(dialog);
}

void MainDialog::refreshStatusPage()
{
    ui->labelGraph->setPixmap(usbStateImage(*state));
    ui->labelFPS->setText(reportRateText(*state));
    ui->checkBoxEnableUSB->setChecked(state->usbEnabled != 0);
}

void MainDialog::refreshAdvancedPage()
{
    // A changed selection sends the configuration through
    // AdvancedSelectFilter, which brings the record's other values along.
    ui->comboBox->setCurrentIndex(state->filter == 2 ? 1 : 0);
    if (state->connected) {
        ui->comboBoxLayout->setCurrentIndex(state->layout == 'B' ? 0 : 1);
        ui->textFoilSize->setPlainText(QString::number(state->foilSize));
    } else {
        ui->comboBoxLayout->setCurrentIndex(-1);
        ui->textFoilSize->clear();
    }
}

void MainDialog::refreshCustomPage()
{
    if (!state->connected || !firmwareHasUart(state->fwMajor, state->fwMinor))
        ui->labelUart->setText(tr("Disabled"));
    else
        ui->labelUart->setText(uartText(state->uartMode));
}

void MainDialog::refreshAboutPage()
{
    ui->labelControllerVersion->setText(tr(kProgramVersion));
    if (state->connected) {
        ui->label_product_name->setText(
            QString::fromStdString(state->productLine + state->productRelease));
        ui->labelTouchPoints->setText(QString::number(state->touchPoints));
        ui->labelFirmwareVersion->setText(QString::number(state->fwMajor) + QLatin1Char('.') +
                                          QString::number(state->fwMinor));
        ui->labelLayout->setText(tr("RX:%1 TX:%2")
                                     .arg(state->rxChannels)
                                     .arg(state->txChannels));
    } else {
        ui->label_product_name->setText(tr("N/A"));
        ui->labelTouchPoints->setText(tr("N/A"));
        ui->labelFirmwareVersion->setText(tr("N/A"));
        ui->labelLayout->setText(tr("N/A"));
    }
}
