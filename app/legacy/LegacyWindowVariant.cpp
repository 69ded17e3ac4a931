// The older program's main window: Settings, Advanced, About and Custom tabs
// for its one product. It has no foil size group and no parameters dialog.
#include "app/WindowVariant.h"

#include "sharing/ControllerSnapshot.h"
#include "link/ControllerState.h"
#include "link/LegacyCustomer.h"
#include "settings/SettingsPlaces.h"
#include "update/ServerSettings.h"

#include "ui_MainDialog.h"

#include <QCoreApplication>

namespace {

enum Tab { TabSettings = 0, TabAdvanced = 1, TabAbout = 2, TabCustom = 3 };

// The controller version this program shows on its About tab.
constexpr const char *kLegacyControllerVersion = "1.2";

// The window's texts keep the window's translation context.
QString trWindow(const char *text) { return QCoreApplication::translate("MainDialog", text); }

class LegacyProgramVariant : public WindowVariant {
public:
    // Built first in the window's construction, on the GUI thread: the
    // server settings come from "kvctrl.conf" here, before a worker thread
    // could ask for them (the main program reads them along with its
    // customer word, when the controller thread is created).
    LegacyProgramVariant() : ui(std::make_unique<Ui::MainDialog>()) { loadServerSettings(); }

    MainWindowWidgets setupForm(QDialog &window) override
    {
        ui->setupUi(&window);
        return {ui->tabWidget,     ui->labelGraph,      ui->labelFPS,
                ui->checkBoxEnableUSB, ui->pushButtonRaw, ui->pushButtonGraph,
                ui->pushButtonCalib, ui->pBUpdate,      ui->comboBox,
                ui->labelUart,     ui->label_ID};
    }

    MainPage pageAt(int tabIndex) const override
    {
        switch (tabIndex) {
        case TabSettings:
            return MainPage::Status;
        case TabAdvanced:
            return MainPage::Advanced;
        case TabAbout:
            return MainPage::About;
        case TabCustom:
            return MainPage::Custom;
        default:
            return MainPage::None;
        }
    }

    QString uartText(bool available, int uartMode) const override
    {
        if (available && uartMode == 1)
            return trWindow("NORVALE");
        if (available && uartMode == 2)
            return trWindow("QZ");
        return trWindow("Disable");
    }

    void refreshAboutPage(const ControllerSnapshot &state) override
    {
        // label_product_name names the one product this program knows and
        // never changes.
        if (state.connected) {
            ui->labelTouchPoints->setText(QString::number(state.touchPoints));
            ui->labelFirmwareVersion->setText(QString::number(state.fwMajor) +
                                              QLatin1Char('.') + QString::number(state.fwMinor));
            ui->labelControllerVersion->setText(trWindow(kLegacyControllerVersion));
            ui->labelLayout->setText(QString::number(state.txChannels) + QLatin1Char('/') +
                                     QString::number(state.rxChannels));
        } else {
            ui->labelTouchPoints->setText(trWindow("n/a"));
            ui->labelFirmwareVersion->setText(trWindow("n/a"));
            ui->labelControllerVersion->setText(trWindow("n/a"));
            ui->labelLayout->setText(trWindow("n/a"));
        }
    }

    // The product name the first recognised status builds carries the
    // customer word, so it has to be known before that status is read. The
    // settings' places are read in order: a later file's word wins.
    StatePreparation statePreparation() const override
    {
        return [](ControllerState &state) {
            for (const std::string &path : settingsFilePlaces("kvctrl.conf"))
                readLegacyCustomer(state, path);
        };
    }

    std::vector<QWidget *> commandControls() const override
    {
        return {ui->pushButtonRaw, ui->pushButtonGraph, ui->pushButtonCalib,
                ui->checkBoxEnableUSB, ui->comboBox};
    }
    QWidget *lastTabStop() const override { return ui->pBUpdate; }

private:
    std::unique_ptr<Ui::MainDialog> ui;
};

} // namespace

std::unique_ptr<WindowVariant> createWindowVariant()
{
    return std::make_unique<LegacyProgramVariant>();
}
