// The main window's pages: each drawn from what the window shows of the
// controller (ShownController), and the settings the user changes on them.
#include "app/MainDialog.h"

#include "app/ControlNames.h"
#include "app/StatusShown.h"
#include "link/ControllerState.h"
#include "sharing/ControllerThread.h"
#include "link/StatusCommands.h"
#include "link/TuningCommands.h"
#include "transport/BackendChoice.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QSignalBlocker>
#include <QTabWidget>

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

void MainDialog::refreshAllPages(RateShown rate)
{
    if (rate == RateShown::WithThePage)
        refreshStatusPage();
    else
        showStatusValues();
    for (const MainPage page : {MainPage::Advanced, MainPage::Custom, MainPage::About})
        refreshPage(page);
    describeStatusForScreenReaders();
}

void MainDialog::switchSet() { refreshPage(variant_->pageAt(ui.tabWidget->currentIndex())); }

void MainDialog::showControllerAbsence()
{
    // A controller another program holds is there; "Busy" says why it is
    // silent.
    QString text = ControllerThread::instance().waitingForOtherProgram()
                       ? QString()
                       : controllerAbsenceText(shown.controller(), refusedError, replayChosen());
    // A second start's --device asked for another controller while this one
    // is held: the user sees why the window has not moved yet.
    const QString holder = switchWaiting_.isEmpty() ? QString() : controllerHolder();
    if (!holder.isEmpty())
        text = tr("Switching to %1 once the %2 has ended.").arg(switchWaiting_, holder);
    absenceLabel->setText(text);
    absenceLabel->setHidden(text.isEmpty());
}

void MainDialog::checkBoxUSBClicked()
{
    const std::uint8_t enabled = ui.checkBoxEnableUSB->isChecked() ? 1 : 0;
    shown.setTouchReporting(enabled != 0);
    ControllerThread::instance().postWrite([enabled] {
        ControllerState::instance().usbEnabled = enabled;
        SetTouchEnable();
    });
}

void MainDialog::reSetFPS()
{
    // The tick's own status read is on its way: its rate is the one to show.
    rateWanted = statusReadPending;
    if (rateWanted)
        return;
    if (!showsPage(MainPage::Status))
        return;
    ui.labelFPS->setText(reportRateText(shown.controller()));
    showControllerAvailability();
}

void MainDialog::showControllerAvailability()
{
    // A controller another program holds is not a lost one: the window
    // keeps what it showed and says why nothing new comes.
    showControllerAbsence();
    showRateAvailability();
    describeStatusForScreenReaders();
}

void MainDialog::showRateAvailability()
{
    const ControllerThread &controller = ControllerThread::instance();
    if (controller.waitingForOtherProgram()) {
        ui.labelFPS->setText(tr("Busy"));
        const std::string lacking = controller.lockWaitProblem();
        ui.labelFPS->setToolTip(
            lacking.empty() ? tr("Another program is using the controller; the window "
                                 "waits until it has finished.")
                            : tr("The lock the programs share for the controller cannot be "
                                 "opened now (%1); the window waits until it can.")
                                  .arg(QString::fromLocal8Bit(lacking.c_str())));
        return;
    }
    if (ui.labelFPS->text() == tr("Busy"))
        ui.labelFPS->setText(reportRateText(shown.controller()));
    const std::string problem = controller.lockProblem();
    if (!problem.empty()) {
        ui.labelFPS->setText(tr("No lock"));
        ui.labelFPS->setToolTip(tr("The lock the programs share for the controller cannot be "
                                   "used (%1): another program's commands may come between "
                                   "this window's.")
                                    .arg(QString::fromLocal8Bit(problem.c_str())));
        return;
    }
    ui.labelFPS->setToolTip(QString());
}

void MainDialog::describeStatusForScreenReaders()
{
    // The picture's colour and the labels' texts are what a sighted user
    // reads; the names the controls carry say only what they are, so the
    // values go into their descriptions. Setting the same text again tells
    // the screen reader nothing new.
    ui.labelGraph->setAccessibleDescription(
        usbStateText(shown.controller().connected != 0,
                     ControllerThread::instance().waitingForOtherProgram()));
    const QString why = ui.labelFPS->toolTip();
    ui.labelFPS->setAccessibleDescription(why.isEmpty() ? ui.labelFPS->text()
                                                        : ui.labelFPS->text() + QStringLiteral(": ") + why);
    // Empty until a version check has said something.
    ui.pBUpdate->setAccessibleDescription(
        ui.pBUpdate->text().isEmpty() ? tr("No newer firmware offered") : ui.pBUpdate->text());
    ui.labelUart->setAccessibleDescription(ui.labelUart->text());
}

void MainDialog::AdvancedSelectFilter()
{
    const int filter = ui.comboBox->currentIndex() + 1;
    shown.setFilter(filter);
    ControllerThread::instance().postWrite([filter] {
        WriteSettingsChange([filter](ControllerState &s) {
            s.filter = filter;
            return true;
        });
    });
}

void MainDialog::refreshStatusPage()
{
    ui.labelFPS->setText(reportRateText(shown.controller()));
    showStatusValues();
}

void MainDialog::showStatusValues()
{
    const ControllerSnapshot &controller = shown.controller();
    ui.labelGraph->setPixmap(usbStateImage(controller));
    ui.checkBoxEnableUSB->setChecked(controller.usbEnabled != 0);
    showControllerAvailability();
}

void MainDialog::refreshAdvancedPage()
{
    {
        // Only the user's choice is sent: the filter shown is the
        // controller's own, or the user's until a later read saw it, and
        // sending it back could undo another program's newer one.
        const QSignalBlocker quiet(ui.comboBox);
        ui.comboBox->setCurrentIndex(shown.controller().filter == 2 ? 1 : 0);
    }
    variant_->refreshAdvancedExtras(shown.controller());
}

void MainDialog::refreshCustomPage()
{
    const ControllerSnapshot &controller = shown.controller();
    ui.labelUart->setText(variant_->uartText(
        controller.connected && firmwareHasUart(controller.fwMajor, controller.fwMinor),
        controller.uartMode));
}

void MainDialog::refreshAboutPage() { variant_->refreshAboutPage(shown.controller()); }
