#include "app/MainDialog.h"

#include "app/AppResources.h"
#include "app/ControlHold.h"
#include "app/MainWindowFactory.h"
#include "app/StartupLog.h"
#include "app/StatusShown.h"
#include "app/UpdateOutcome.h"
#include "app/WindowIcon.h"
#include "app/WorkerRelease.h"
#include "dialogs/ModalRunner.h"
#include "link/ControllerState.h"
#include "link/StatusCommands.h"
#include "link/TuningCommands.h"
#include "update/UpdateCheckThread.h"
#include "update/UpdateThread.h"
#include "views/CalibrateArea.h"
#include "views/Graph.h"
#include "views/RawGraph.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

std::unique_ptr<QDialog> createMainWindow() { return std::make_unique<MainDialog>(); }

MainDialog::MainDialog(QWidget *parent) : QDialog(parent), variant_(createWindowVariant())
{
    initAppResources();
    ui = variant_->setupForm(*this);
    setWindowIcon(windowIconFrom(QStringLiteral("logo.jpg")));
    state = &ControllerState::instance();
    variant_->prepareState(*state);
    ui.pBUpdate->setEnabled(false);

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

    connect(ui.tabWidget, &QTabWidget::currentChanged, this, &MainDialog::switchSet);
    // Polling first, so each tick's rate comes from that tick's status.
    connect(pollTimer, &QTimer::timeout, this, &MainDialog::detectDriverStatus);
    connect(pollTimer, &QTimer::timeout, this, &MainDialog::reSetFPS);
    connect(ui.checkBoxEnableUSB, &QCheckBox::clicked, this, &MainDialog::checkBoxUSBClicked);
    connect(ui.pushButtonRaw, &QPushButton::clicked, this, &MainDialog::newRaw);
    connect(ui.pushButtonGraph, &QPushButton::clicked, this, &MainDialog::newGraph);
    connect(ui.pushButtonCalib, &QPushButton::clicked, calibrateArea, &CalibrateArea::calStart);
    connect(ui.pBUpdate, &QPushButton::clicked, this, &MainDialog::UpdateFWStart);
    connect(updateThread, &UpdateThread::done, this, &MainDialog::UpdateFWEnd);
    connect(updateCheckThread, &UpdateCheckThread::done, this, &MainDialog::UpdateCheckEnd);
    connect(ui.comboBox, &QComboBox::currentIndexChanged, this, &MainDialog::AdvancedSelectFilter);
    variant_->connectOwnControls();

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
    ui.label_ID->setText(QString::fromLatin1(controllerIdText().c_str()));
}

bool MainDialog::showsPage(MainPage page) const
{
    return variant_->pageAt(ui.tabWidget->currentIndex()) == page;
}

void MainDialog::refreshPage(MainPage page)
{
    switch (page) {
    case MainPage::Status:
        refreshStatusPage();
        break;
    case MainPage::Advanced:
        refreshAdvancedPage();
        break;
    case MainPage::Custom:
        refreshCustomPage();
        break;
    case MainPage::About:
        refreshAboutPage();
        break;
    case MainPage::None:
        break;
    }
}

void MainDialog::refreshPagesOnConnectionChange()
{
    for (const MainPage page : variant_->pagesOnConnectionChange())
        refreshPage(page);
}

void MainDialog::switchSet() { refreshPage(variant_->pageAt(ui.tabWidget->currentIndex())); }

void MainDialog::detectDriverStatus()
{
    const bool answered = ReadStatus() > 0;
    if (state->connected && !answered) {
        forgetLostController(*state);
        // A check still asking the server belongs to this connection; its
        // answer must not be taken for the next one.
        updateCheckThread->connectionLost();
        ui.pBUpdate->setEnabled(false);
        ui.pBUpdate->setText(QString());
        ui.label_ID->setText(QString());
        refreshPagesOnConnectionChange();
        return;
    }
    if (!state->connected && answered) {
        state->connected = 1;
        refreshPagesOnConnectionChange();
        if (ReadId() > 0)
            showIdText();
        return;
    }
    // A check of an earlier connection may still wait for the server; starting
    // a running thread does nothing, so leave the status idle and try again
    // on a later poll instead of waiting for an answer that is not coming.
    if (state->updateStatus == StatusIdle && showsPage(MainPage::Advanced) && state->connected &&
        !updateCheckThread->isRunning()) {
        state->updateStatus = StatusChecking;
        updateCheckThread->start();
    }
}

void MainDialog::checkBoxUSBClicked()
{
    state->usbEnabled = ui.checkBoxEnableUSB->isChecked() ? 1 : 0;
    SetTouchEnable();
}

void MainDialog::reSetFPS()
{
    if (!showsPage(MainPage::Status))
        return;
    ui.labelFPS->setText(reportRateText(*state));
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
    state->filter = ui.comboBox->currentIndex() + 1;
    WriteSettings();
}

void MainDialog::refreshStatusPage()
{
    ui.labelGraph->setPixmap(usbStateImage(*state));
    ui.labelFPS->setText(reportRateText(*state));
    ui.checkBoxEnableUSB->setChecked(state->usbEnabled != 0);
}

void MainDialog::refreshAdvancedPage()
{
    // A changed selection sends the settings through AdvancedSelectFilter.
    ui.comboBox->setCurrentIndex(state->filter == 2 ? 1 : 0);
    variant_->refreshAdvancedExtras(*state);
}

void MainDialog::refreshCustomPage()
{
    ui.labelUart->setText(variant_->uartText(
        state->connected && firmwareHasUart(state->fwMajor, state->fwMinor), state->uartMode));
}

void MainDialog::refreshAboutPage() { variant_->refreshAboutPage(*state); }

void MainDialog::UpdateFWStart()
{
    ui.pBUpdate->setEnabled(false);
    pollTimer->stop();
    holdControls(variant_->commandControls());
    updateThread->start();
}

void MainDialog::UpdateFWEnd()
{
    pollTimer->start(kStatusPollIntervalMs);
    releaseControls(variant_->commandControls());
    showUpdateOutcome(*ui.pBUpdate, *state);
}

void MainDialog::UpdateCheckEnd() { showCheckVerdict(*ui.pBUpdate, *updateCheckThread, *state); }
