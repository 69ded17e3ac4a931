#include "app/legacy/MainDialog.h"

#include "app/AppResources.h"
#include "dialogs/ModalRunner.h"
#include "app/StartupLog.h"
#include "app/StatusShown.h"
#include "app/WindowIcon.h"
#include "app/WorkerRelease.h"
#include "link/ControllerState.h"
#include "link/LegacyCustomer.h"
#include "link/StatusCommands.h"
#include "link/TuningCommands.h"
#include "update/UpdateCheckThread.h"
#include "update/UpdateThread.h"
#include "views/CalibrateArea.h"
#include "views/Graph.h"
#include "views/RawGraph.h"

#include "ui_MainDialog.h"

#include <QTimer>

namespace {

enum Tab { TabSettings = 0, TabAdvanced = 1, TabAbout = 2, TabCustom = 3 };

QString uartText(int uartMode)
{
    switch (uartMode) {
    case 1:
        return MainDialog::tr("NORVALE");
    case 2:
        return MainDialog::tr("QZ");
    default:
        return MainDialog::tr("Disable");
    }
}

} // namespace

MainDialog::MainDialog(QWidget *parent) : QDialog(parent), ui(std::make_unique<Ui::MainDialog>())
{
    initAppResources();
    ui->setupUi(this);
    setWindowIcon(windowIconFrom(QStringLiteral("logo.jpg")));
    state = &ControllerState::instance();
    // The product name the first recognised status builds carries the
    // customer word, so it has to be known before that status is read.
    readLegacyCustomer(*state);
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
    detectDriverStatus();
    updateThread = new UpdateThread();
    updateCheckThread = new UpdateCheckThread();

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

    setFixedSize(size());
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
    case TabAbout:
        refreshAboutPage();
        break;
    case TabCustom:
        refreshCustomPage();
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
        // answer must not be taken for the next one. The first poll runs
        // before the check thread exists, when no check can be running.
        if (updateCheckThread)
            updateCheckThread->connectionLost();
        ui->pBUpdate->setEnabled(false);
        ui->pBUpdate->setText(QString());
        ui->label_ID->setText(QString());
        refreshStatusPage();
        refreshAdvancedPage();
        refreshAboutPage();
        return;
    }
    if (!state->connected && answered) {
        state->connected = 1;
        refreshStatusPage();
        refreshAdvancedPage();
        refreshAboutPage();
        if (ReadId() > 0)
            showIdText();
        return;
    }
    // A check of an earlier connection may still wait for the server; starting
    // a running thread does nothing, so leave the status idle and try again
    // on a later poll instead of waiting for an answer that is not coming.
    if (updateCheckThread && state->updateStatus == StatusIdle &&
        ui->tabWidget->currentIndex() == TabAdvanced && state->connected &&
        !updateCheckThread->isRunning()) {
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

void MainDialog::refreshStatusPage()
{
    ui->labelGraph->setPixmap(usbStateImage(*state));
    ui->labelFPS->setText(reportRateText(*state));
    ui->checkBoxEnableUSB->setChecked(state->usbEnabled != 0);
}

void MainDialog::refreshAdvancedPage()
{
    // A changed selection sends the filter through AdvancedSelectFilter.
    ui->comboBox->setCurrentIndex(state->filter == 2 ? 1 : 0);
}

void MainDialog::refreshAboutPage()
{
    // label_product_name names the one product this program knows and
    // never changes.
    if (state->connected) {
        ui->labelTouchPoints->setText(QString::number(state->touchPoints));
        ui->labelFirmwareVersion->setText(QString::number(state->fwMajor) + QLatin1Char('.') +
                                          QString::number(state->fwMinor));
        ui->labelControllerVersion->setText(tr(kLegacyControllerVersion));
        ui->labelLayout->setText(QString::number(state->txChannels) + QLatin1Char('/') +
                                 QString::number(state->rxChannels));
    } else {
        ui->labelTouchPoints->setText(tr("n/a"));
        ui->labelFirmwareVersion->setText(tr("n/a"));
        ui->labelControllerVersion->setText(tr("n/a"));
        ui->labelLayout->setText(tr("n/a"));
    }
}

void MainDialog::refreshCustomPage()
{
    if (!state->connected || !firmwareHasUart(state->fwMajor, state->fwMinor))
        ui->labelUart->setText(tr("Disable"));
    else
        ui->labelUart->setText(uartText(state->uartMode));
}
