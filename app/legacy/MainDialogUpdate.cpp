/*
 * Runs the legacy window's firmware update around the update thread. UpdateFWStart disables the
 * update button, stops the status poll and holds the command controls before starting the thread.
 * UpdateFWEnd restarts the poll, releases the same controls and shows the result on the update
 * button. UpdateCheckEnd shows the check verdict on that button.
 */
#include "app/legacy/MainDialog.h"

#include "app/ControlHold.h"
#include "app/StatusShown.h"
#include "app/UpdateOutcome.h"
#include "link/ControllerState.h"
#include "update/UpdateCheckThread.h"
#include "update/UpdateThread.h"

#include "ui_MainDialog.h"

#include <QTimer>

#include <vector>

namespace {

// Everything on the window that sends commands to the controller.
std::vector<QWidget *> commandControls(Ui::MainDialog &ui)
{
    // holdControls and releaseControls both get this one list, so they always act on the same five
    // widgets.
    return {ui.pushButtonRaw, ui.pushButtonGraph, ui.pushButtonCalib, ui.checkBoxEnableUSB,
            ui.comboBox};
}

} // namespace

void MainDialog::UpdateFWStart()
{
    ui->pBUpdate->setEnabled(false);
    pollTimer->stop();
    holdControls(commandControls(*ui));
    updateThread->start();
}

void MainDialog::UpdateFWEnd()
{
    pollTimer->start(kStatusPollIntervalMs);
    releaseControls(commandControls(*ui));
    showUpdateOutcome(*ui->pBUpdate, *state);
}

void MainDialog::UpdateCheckEnd() { showCheckVerdict(*ui->pBUpdate, *updateCheckThread, *state); }
