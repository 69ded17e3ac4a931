#include "app/MainDialog.h"

#include "app/AppResources.h"
#include "app/ControlHold.h"
#include "app/ControlNames.h"
#include "app/ControllerChooser.h"
#include "app/MainWindowFactory.h"
#include "app/StartupLog.h"
#include "app/StatusShown.h"
#include "app/UpdateHistory.h"
#include "app/UpdateOutcome.h"
#include "app/UpdateProgress.h"
#include "app/WindowIcon.h"
#include "app/WorkerRelease.h"
#include "dialogs/ModalRunner.h"
#include "dialogs/WriteNotice.h"
#include "link/ControllerLink.h"
#include "link/ControllerState.h"
#include "transport/Diagnostics.h"
#include "link/StatusCommands.h"
#include "sharing/ControllerThread.h"
#include "link/TuningCommands.h"
#include "update/UpdateCheckThread.h"
#include "update/UpdateThread.h"
#include "views/CalibrateArea.h"
#include "views/Graph.h"
#include "views/RawGraph.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

std::unique_ptr<QDialog> createMainWindow() { return std::make_unique<MainDialog>(); }

// What one status read left: whether the controller answered, whether that
// made it appear or vanish, and the ID read when it appeared.
struct MainDialog::PollResult {
    bool answered = false;
    enum Change { Same, Found, Lost } change = Same;
    bool idRead = false;
    QString idText;
    ControllerSnapshot controller;
    // The controller is there but this user may not open it.
    int refusedError = 0;
    std::string refusedPath;
    // How many controllers the link's last search saw, for the chooser.
    int controllersSeen = 0;
};

namespace {

ControllerState &record() { return ControllerState::instance(); }

QString idTextOfRecord() { return QString::fromLatin1(controllerIdText().c_str()); }

} // namespace

MainDialog::MainDialog(QWidget *parent) : QDialog(parent), variant_(createWindowVariant())
{
    initAppResources();
    ui = variant_->setupForm(*this);
    nameMainWindowControls(*this);
    setWindowIcon(windowIconFrom(QStringLiteral("logo.jpg")));
    // Both forms leave the band under the status box empty: the words about
    // a missing controller go there, so that nothing else moves when they
    // come or go.
    QWidget *statusBox = ui.labelGraph->parentWidget();
    absenceLabel = new QLabel(statusBox->parentWidget());
    absenceLabel->setObjectName(QStringLiteral("labelNoController"));
    QFont smallFont = absenceLabel->font();
    smallFont.setPointSize(8);
    absenceLabel->setFont(smallFont);
    absenceLabel->setWordWrap(true);
    absenceLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    absenceLabel->setGeometry(statusBox->x(), statusBox->geometry().bottom() + 4,
                              statusBox->width(), 44);
    ControllerThread &controller = ControllerThread::instance();
    // The record is the controller thread's: what the program puts into it
    // first is the first job, and the window goes on without waiting (the
    // thread itself may wait for another program using the controller).
    if (WindowVariant::StatePreparation prepare = variant_->statePreparation())
        controller.post(this, [prepare] { prepare(record()); });
    ui.pBUpdate->setEnabled(false);

    // The first contact: status, the start-up frame log and the ID, in the
    // order the controller has always seen them.
    controller.post(
        this,
        [] {
            PollResult r;
            r.answered = ReadStatus() > 0;
            if (r.answered) {
                record().connected = 1;
                // The status reply's rate is only trusted from the first poll on.
                record().fps = 0;
                ::writeStartupLog(startupLogPlace());
                r.idRead = ReadId() > 0;
                r.idText = idTextOfRecord();
            }
            r.controller = snapshotOf(record());
            return r;
        },
        [this, postedAt = shown.writesAsked()](PollResult r) {
            shown.showStatus(r.controller, postedAt);
            if (r.idRead)
                showIdText(r.idText);
            refreshAllPages(RateShown::WithThePage);
        });
    refreshStatusPage();
    // The views and dialogs tell their writes to what the pages are drawn
    // from.
    setWriteListener(shown.writeListener());

    pollTimer = new QTimer(this);
    pollTimer->setObjectName(QStringLiteral("pollTimer"));
    pollTimer->start(kStatusPollIntervalMs);
    calibrateArea = new CalibrateArea(this);
    updateCheckThread = new UpdateCheckThread();
    detectDriverStatus();
    updateThread = new UpdateThread();
    updateProgress = new UpdateProgress(*ui.pBUpdate);

    connect(ui.tabWidget, &QTabWidget::currentChanged, this, &MainDialog::switchSet);
    // Polling first, so each tick's rate comes from that tick's status.
    connect(pollTimer, &QTimer::timeout, this, &MainDialog::detectDriverStatus);
    connect(pollTimer, &QTimer::timeout, this, &MainDialog::reSetFPS);
    connect(pollTimer, &QTimer::timeout, this, &MainDialog::showControllerAvailability);
    connect(pollTimer, &QTimer::timeout, this, &MainDialog::switchWhenFree);
    connect(ui.checkBoxEnableUSB, &QCheckBox::clicked, this, &MainDialog::checkBoxUSBClicked);
    connect(ui.pushButtonRaw, &QPushButton::clicked, this, &MainDialog::newRaw);
    connect(ui.pushButtonGraph, &QPushButton::clicked, this, &MainDialog::newGraph);
    connect(ui.pushButtonCalib, &QPushButton::clicked, calibrateArea, &CalibrateArea::calStart);
    connect(ui.pBUpdate, &QPushButton::clicked, this, &MainDialog::UpdateFWStart);
    connect(updateThread, &UpdateThread::done, this, &MainDialog::UpdateFWEnd);
    connect(updateThread, &UpdateThread::progress, updateProgress, &UpdateProgress::report);
    connect(updateCheckThread, &UpdateCheckThread::done, this, &MainDialog::UpdateCheckEnd);
    connect(ui.comboBox, &QComboBox::currentIndexChanged, this, &MainDialog::AdvancedSelectFilter);
    variant_->connectOwnControls(shown);

    // Shown only while several controllers are attached.
    chooser = new ControllerChooser(this);
    connect(chooser, &ControllerChooser::switchRequested, this, &MainDialog::switchController);
    // The chooser's band is the foot of the window: Tab reaches it after
    // the form's last control, whichever page shows.
    setTabOrder(variant_->lastTabStop(), chooser);

    setFixedSize(size());
}

MainDialog::~MainDialog()
{
    if (writeListenerOwner() == &shown)
        setWriteListener(WriteListener());
    // Status reads still queued are of no use to anyone now.
    ControllerThread::instance().cancel(this);
    delete pollTimer;
    pollTimer = nullptr;
    delete calibrateArea;
    calibrateArea = nullptr;
    // Cutting a firmware programming short can leave the controller without
    // a working image, so the program stays alive (its window already gone)
    // until the programming has ended.
    if (updateThread) {
        updateThread->disconnect(this);
        // An update that still waits for another program to let go of the
        // controller has not touched it yet: it is dropped, not waited for.
        ControllerThread::instance().cancel(updateThread);
        // One that started programs the controller to its end, and its
        // entry in the history belongs to the program, as a write does.
        if (updateInFlight && updateThread->join()) {
            const UpdateOutcome outcome = updateThread->outcome();
            if (outcome.status != StatusIdle)
                recordUpdateInHistory(outcome, shown.controller());
        }
    }
    releaseWorker(updateThread, QDeadlineTimer(QDeadlineTimer::Forever));
    updateThread = nullptr;
    // A version check has nothing to lose: its answer is no longer wanted.
    // It is ended rather than left behind: once the event loop is over
    // nothing would delete it, and its transfer would run on while the
    // program's libraries are torn down.
    if (updateCheckThread) {
        updateCheckThread->disconnect(this);
        updateCheckThread->abandon();
    }
    releaseWorker(updateCheckThread, QDeadlineTimer(QDeadlineTimer::Forever));
    updateCheckThread = nullptr;
}

void MainDialog::writeStartupLog()
{
    ControllerThread::instance().post(this, [] { ::writeStartupLog(startupLogPlace()); });
}

void MainDialog::showIdText(const QString &text) { ui.label_ID->setText(text); }

void MainDialog::detectDriverStatus()
{
    // A status read still on its way (behind a frame, say) is not a lost
    // controller, and a second one queued behind it would tell nothing new.
    if (statusReadPending)
        return;
    statusReadPending = true;
    ControllerThread::instance().post(
        this,
        [] {
            PollResult r;
            ControllerState &s = record();
            r.answered = ReadStatus() > 0;
            if (s.connected && !r.answered) {
                forgetLostController(s);
                r.change = PollResult::Lost;
            } else if (!s.connected && r.answered) {
                s.connected = 1;
                r.change = PollResult::Found;
            }
            r.controller = snapshotOf(s);
            r.controllersSeen = ControllerLink::instance().controllersSeen();
            if (!r.answered) {
                r.refusedError = ControllerLink::instance().refusedError();
                r.refusedPath = ControllerLink::instance().refusedPath();
            }
            return r;
        },
        [this, postedAt = shown.writesAsked()](PollResult r) { showPollResult(r, postedAt); });
}

void MainDialog::showPollResult(const PollResult &r, ShownController::WriteCount postedAt)
{
    statusReadPending = false;
    shown.showStatus(r.controller, postedAt);
    chooser->linkSaw(r.controllersSeen);
    // Whatever the read brought shows on every page at once: a page drawn
    // only when its tab is chosen would hold values the controller no longer
    // has, and send them back from the foil size group.
    refreshAllPages(r.change == PollResult::Same ? RateShown::ByTheTick : RateShown::WithThePage);
    refusedError = r.refusedError;
    showControllerAbsence();
    showAccessHint(r.refusedError, r.refusedPath);
    if (r.change == PollResult::Lost) {
        updateStatus = StatusIdle;
        // A check still asking the server belongs to this connection; its
        // answer must not be taken for the next one.
        updateCheckThread->connectionLost();
        ui.pBUpdate->setEnabled(false);
        ui.pBUpdate->setText(QString());
        ui.label_ID->setText(QString());
    } else if (r.change == PollResult::Found) {
        ControllerThread::instance().post(
            this, [] { return ReadId() > 0 ? std::optional<QString>(idTextOfRecord()) : std::nullopt; },
            [this](std::optional<QString> id) {
                if (id)
                    showIdText(*id);
            });
    } else if (updateStatus == StatusIdle && showsPage(MainPage::Advanced) &&
               shown.controller().connected && !updateCheckThread->isRunning()) {
        // A check of an earlier connection may still wait for the server;
        // starting a running thread does nothing, so leave the status idle
        // and try again on a later poll instead of waiting for an answer
        // that is not coming.
        updateStatus = StatusChecking;
        updateCheckThread->check(shown.controller());
    }
    if (rateWanted)
        reSetFPS();
}

void MainDialog::showAccessHint(int refusedError, const std::string &path)
{
    const bool mayNotOpen = refusedError == EACCES || refusedError == EPERM;
    // Once per attach: the hint comes back only after the controller was
    // opened or gone from the system in between.
    if (!mayNotOpen) {
        accessHintShown = false;
        return;
    }
    if (accessHintShown)
        return;
    accessHintShown = true;
    diag("controller at %s cannot be opened: %s\n", path.c_str(), std::strerror(refusedError));
    QMessageBox box(QMessageBox::Warning, tr("Controller not accessible"),
                    tr("A touch controller is connected, but this user may not open it "
                       "(%1).\n\nInstall the udev rule that gives the logged-in user access:\n"
                       "  sudo cp 70-ctrltool.rules /etc/udev/rules.d/\n"
                       "  sudo udevadm control --reload\n"
                       "  sudo udevadm trigger\n"
                       "then unplug the controller and plug it in again. The rule comes with "
                       "the program (packaging/70-ctrltool.rules, or installed by its package).")
                        .arg(QString::fromLocal8Bit(std::strerror(refusedError))),
                    QMessageBox::Ok, this);
    runModal(box);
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

void MainDialog::UpdateFWStart()
{
    ui.pBUpdate->setEnabled(false);
    pollTimer->stop();
    holdControls(variant_->commandControls());
    updateProgress->start();
    updateInFlight = true;
    updateThread->start();
}

void MainDialog::UpdateFWEnd()
{
    pollTimer->start(kStatusPollIntervalMs);
    releaseControls(variant_->commandControls());
    updateProgress->finish();
    updateInFlight = false;
    const UpdateOutcome outcome = updateThread->outcome();
    recordUpdateInHistory(outcome, shown.controller());
    updateStatus = outcome.status;
    showUpdateOutcome(*ui.pBUpdate, outcome);
    describeStatusForScreenReaders();
    switchWhenFree();
}

void MainDialog::UpdateCheckEnd()
{
    if (updateCheckThread->verdictDropped()) {
        // If the present connection asked for a check meanwhile, that
        // request found the thread busy, so the check is started now.
        if (updateStatus == StatusChecking)
            updateCheckThread->check(shown.controller());
        return;
    }
    updateStatus = updateCheckThread->verdict();
    showCheckVerdict(*ui.pBUpdate, updateStatus);
    describeStatusForScreenReaders();
}

#include "moc_MainDialog.cpp"
