#include "app/MainDialog.h"

#include "link/ControllerState.h"
#include "update/UpdateCheckThread.h"
#include "update/UpdateThread.h"

#include "ui_MainDialog.h"

#include <QTimer>
#include <QVariant>

#include <vector>

namespace {

constexpr int kPollIntervalMs = 1000;
// Where a control keeps whether it was usable before the update took the
// controller over.
constexpr const char *kEnabledBeforeUpdate = "enabledBeforeUpdate";

// Everything on the window that sends commands to the controller. The link
// refuses them anyway while the update holds it; disabling them shows the
// user why instead of letting clicks fail without a word.
std::vector<QWidget *> commandControls(Ui::MainDialog &ui)
{
    return {ui.pushButtonRaw,  ui.pushButtonGraph, ui.pushButtonCalib,
            ui.checkBoxEnableUSB, ui.comboBox,     ui.comboBoxLayout,
            ui.textFoilSize,   ui.pushButtonSizeSet, ui.settingsButton};
}

void holdControls(Ui::MainDialog &ui)
{
    for (QWidget *control : commandControls(ui)) {
        control->setProperty(kEnabledBeforeUpdate, control->isEnabled());
        control->setEnabled(false);
    }
}

void releaseControls(Ui::MainDialog &ui)
{
    for (QWidget *control : commandControls(ui)) {
        const QVariant before = control->property(kEnabledBeforeUpdate);
        if (before.isValid())
            control->setEnabled(before.toBool());
        control->setProperty(kEnabledBeforeUpdate, QVariant());
    }
}

} // namespace

void MainDialog::UpdateFWStart()
{
    ui->pBUpdate->setEnabled(false);
    pollTimer->stop();
    holdControls(*ui);
    updateThread->start();
}

void MainDialog::UpdateFWEnd()
{
    pollTimer->start(kPollIntervalMs);
    releaseControls(*ui);

    const QString detail = QString::number(state->updateDetail);
    switch (state->updateStatus) {
    case StatusNetworkError:
        showWarning(tr("Firmware download failed - network error. ") + detail);
        ui->pBUpdate->setText(tr("Error"));
        break;
    case StatusUsbError:
        showWarning(tr("USB communication error. ") + detail);
        ui->pBUpdate->setText(tr("Error"));
        break;
    case StatusSizeError:
    case StatusKindError:
        showWarning(tr("Firmware download failed - firmware data format error. ") + detail);
        ui->pBUpdate->setText(tr("Error"));
        break;
    case StatusProductError:
        showWarning(tr("Product error . ") + QString::fromStdString(state->firmwareName()));
        ui->pBUpdate->setText(tr("Error"));
        break;
    case StatusUpdated:
        ui->pBUpdate->setText(tr("Update successfully"));
        break;
    default:
        showWarning(tr("Firmware download failed - unkown error. "));
        ui->pBUpdate->setText(tr("Unkown error"));
        break;
    }
}

void MainDialog::UpdateCheckEnd()
{
    if (updateCheckThread->verdictDropped()) {
        // The check belonged to a connection that is gone. If the present
        // connection asked for its own check meanwhile, that request found
        // the thread busy and did nothing: run it now.
        if (state->updateStatus == StatusChecking) {
            updateCheckThread->wait();
            updateCheckThread->start();
        }
        return;
    }
    switch (state->updateStatus) {
    case StatusNoProduct:
        ui->pBUpdate->setText(QString());
        ui->pBUpdate->setEnabled(false);
        break;
    case StatusNewFirmware:
        ui->pBUpdate->setText(tr("Download Firmware"));
        ui->pBUpdate->setEnabled(true);
        break;
    case StatusUpToDate:
        ui->pBUpdate->setText(tr("Firmware Up To Date"));
        ui->pBUpdate->setEnabled(false);
        break;
    case StatusNetworkError:
        ui->pBUpdate->setText(tr("Network Error"));
        ui->pBUpdate->setEnabled(false);
        break;
    default:
        break;
    }
}
