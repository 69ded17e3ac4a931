// Moving the window from one controller to another. The link is pointed at
// the new one by a job on the controller thread; whatever holds the old one
// over several commands keeps it to its end first: a calibration that
// switched touch reporting off, or a test that switched the test drive,
// switches it back on the controller it started on.
#include "app/MainDialog.h"

#include "app/ControllerChooser.h"
#include "app/StartupLog.h"
#include "link/ControllerState.h"
#include "link/StatusCommands.h"
#include "sharing/ControllerThread.h"
#include "transport/Diagnostics.h"
#include "update/UpdateCheckThread.h"
#include "update/UpdateThread.h"
#include "views/CalibrateArea.h"

#include <QLabel>
#include <QPushButton>

QString MainDialog::controllerHolder() const
{
    if (updateThread->isRunning())
        return tr("firmware update");
    if (ControllerThread::instance().sequencesOpen() == 0)
        return {};
    // Only the calibration and the raw view's test hold the controller
    // between their commands.
    return calibrateArea->isVisible() ? tr("calibration") : tr("Test TP run");
}

void MainDialog::switchController(const QString &path)
{
    const QString holder = controllerHolder();
    if (!holder.isEmpty()) {
        // Said once per request: the poll retries every second.
        if (switchWaiting_ != path)
            diag("switch to the controller at %s waits for the %s to end\n", path.toLocal8Bit().constData(),
                 holder.toLocal8Bit().constData());
        switchWaiting_ = path;
        showControllerAbsence();
        return;
    }
    switchWaiting_.clear();
    ControllerThread &controller = ControllerThread::instance();
    // Nothing read from the old controller is shown of the new one.
    controller.cancel(this);
    statusReadPending = false;
    // The start-up frame log was taken from the first controller found,
    // before the list could tell which one this start is for: taken again
    // from the one the window moves to, so it is of the controller shown.
    const bool retakeStartupLog = chooser != nullptr && chooser->choosingAtStart();
    controller.postWrite(
        this,
        [target = path.toStdString(), prepare = variant_->statePreparation(), retakeStartupLog] {
            startCleanOn(target);
            if (prepare)
                prepare(ControllerState::instance());
            if (retakeStartupLog && ReadStatus() > 0)
                ::writeStartupLog(startupLogPlace());
            return true;
        },
        [this](bool) {
            shown = ShownController();
            // Writes told before the switch were of the old controller.
            setWriteListener(shown.writeListener());
            updateStatus = StatusIdle;
            updateCheckThread->connectionLost();
            ui.pBUpdate->setEnabled(false);
            ui.pBUpdate->setText(QString());
            ui.label_ID->setText(QString());
            refreshAllPages(RateShown::WithThePage);
            detectDriverStatus();
        });
    showControllerAbsence();
}

void MainDialog::switchWhenFree()
{
    if (!switchWaiting_.isEmpty() && controllerHolder().isEmpty())
        switchController(QString(switchWaiting_));
}
