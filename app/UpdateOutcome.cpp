/*
 * Shows the end of a version check and of a firmware update on the main window's update button,
 * using status codes from the update threads. A check's verdict only changes the button's text,
 * enabled state and tooltip. An update's failure first shows a modal warning, and the button text
 * changes only after that warning is closed.
 */
#include "app/UpdateOutcome.h"

#include "dialogs/ModalRunner.h"
#include "link/ControllerState.h"
#include "update/UpdateThread.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>

namespace {

// Uses the "MainDialog" context, so these texts share the main window's translations.
QString tr(const char *text) { return QCoreApplication::translate("MainDialog", text); }

void showWarning(const QString &text)
{
    QMessageBox box(QMessageBox::Warning, tr("Warning"), text, QMessageBox::Ok);
    // Blocks until the box is closed, which is why the button text set after it appears only then.
    runModal(box);
}

} // namespace

void showCheckVerdict(QPushButton &updateButton, std::int32_t verdict)
{
    // Cleared first, so only the no-server verdict leaves a tooltip behind.
    updateButton.setToolTip(QString());
    switch (verdict) {
    case StatusServerNotSetUp:
        updateButton.setText(tr("No Firmware Server"));
        updateButton.setToolTip(tr("No firmware server is set up. FW_SERVER_HOST in kvctrl.conf "
                                   "names it (see the README for where kvctrl.conf is read)."));
        updateButton.setEnabled(false);
        break;
    case StatusNoProduct:
        updateButton.setText(QString());
        updateButton.setEnabled(false);
        break;
    case StatusNewFirmware:
        updateButton.setText(tr("Download Firmware"));
        updateButton.setEnabled(true);
        break;
    case StatusUpToDate:
        updateButton.setText(tr("Firmware Up To Date"));
        updateButton.setEnabled(false);
        break;
    case StatusNetworkError:
        updateButton.setText(tr("Network Error"));
        updateButton.setEnabled(false);
        break;
    // Any other code, such as a check still running, leaves the button as it was.
    default:
        break;
    }
}

void showUpdateOutcome(QPushButton &updateButton, const UpdateOutcome &outcome)
{
    // The numeric detail code is added to each failure text except the product error.
    const QString detail = QString::number(outcome.detail);
    switch (outcome.status) {
    case StatusNetworkError:
        showWarning(tr("Firmware download failed - network error. ") + detail);
        updateButton.setText(tr("Error"));
        break;
    case StatusUsbError:
        showWarning(tr("USB communication error. ") + detail);
        updateButton.setText(tr("Error"));
        break;
    case StatusSizeError:
    // A size error and a kind error give the same format message.
    case StatusKindError:
        showWarning(tr("Firmware download failed - firmware data format error. ") + detail);
        updateButton.setText(tr("Error"));
        break;
    case StatusProductError:
        // The name the server was asked about: each program's own form.
        showWarning(tr("Product error . ") + QString::fromStdString(outcome.firmwareName));
        updateButton.setText(tr("Error"));
        break;
    case StatusUpdated:
        // No box on success; the button's enabled state is not changed here.
        updateButton.setText(tr("Update successfully"));
        break;
    default:
        showWarning(tr("Firmware download failed - unkown error. "));
        updateButton.setText(tr("Unkown error"));
        break;
    }
}
