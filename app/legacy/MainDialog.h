#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class MainDialog;
}
class CalibrateArea;
class ControllerState;
class QTimer;
class UpdateCheckThread;
class UpdateThread;

// The older program's main window: Settings, Advanced, About and Custom
// tabs for its one product, polled once a second. It has no foil size
// group and no parameters dialog. The widgets and their object names come
// from legacy/MainDialog.ui.
class MainDialog : public QDialog {
    Q_OBJECT
public:
    explicit MainDialog(QWidget *parent = nullptr);
    ~MainDialog() override;

    void writeStartupLog();
    void refreshStatusPage();
    // The Advanced page shows the controller's filter and nothing else.
    void refreshAdvancedPage();
    void refreshAboutPage();
    void refreshCustomPage();

    // For tests: the objects the window owns besides its widgets.
    QTimer *statusPollTimer() const { return pollTimer; }
    CalibrateArea *calibrationWindow() const { return calibrateArea; }
    UpdateThread *firmwareUpdateThread() const { return updateThread; }
    UpdateCheckThread *firmwareCheckThread() const { return updateCheckThread; }

public slots:
    void switchSet();
    void detectDriverStatus();
    void checkBoxUSBClicked();
    void reSetFPS();
    void newGraph();
    void newRaw();
    void UpdateFWStart();
    void UpdateFWEnd();
    void UpdateCheckEnd();
    void AdvancedSelectFilter();

private:
    void showIdText();

    std::unique_ptr<Ui::MainDialog> ui;
    ControllerState *state = nullptr;
    QTimer *pollTimer = nullptr;
    CalibrateArea *calibrateArea = nullptr;
    UpdateThread *updateThread = nullptr;
    UpdateCheckThread *updateCheckThread = nullptr;
};

// The controller version this program shows on its About tab.
constexpr const char *kLegacyControllerVersion = "1.2";
