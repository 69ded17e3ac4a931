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

// The program's main window: four tabs showing the controller's status and
// settings, polled once a second. The widgets and their object names come
// from MainDialog.ui.
class MainDialog : public QDialog {
    Q_OBJECT
public:
    explicit MainDialog(QWidget *parent = nullptr);
    ~MainDialog() override;

    void writeStartupLog();
    void refreshStatusPage();
    void refreshAdvancedPage();
    void refreshCustomPage();
    void refreshAboutPage();

    // For tests and for the update workflow's tests: the objects the window
    // owns besides its widgets.
    QTimer *statusPollTimer() const { return pollTimer; }
    CalibrateArea *calibrationWindow() const { return calibrateArea; }
    UpdateThread *firmwareUpdateThread() const { return updateThread; }
    UpdateCheckThread *firmwareCheckThread() const { return updateCheckThread; }
    bool isSizeBeingEdited() const { return sizeEditMode; }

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
    void advanceSizeSet();
    void settingsButtonClicked();

private:
    void showIdText();
    void showWarning(const QString &text);

    std::unique_ptr<Ui::MainDialog> ui;
    ControllerState *state = nullptr;
    QTimer *pollTimer = nullptr;
    CalibrateArea *calibrateArea = nullptr;
    UpdateThread *updateThread = nullptr;
    UpdateCheckThread *updateCheckThread = nullptr;
    bool sizeEditMode = false;
};

// The program's own version, shown on the About tab.
constexpr const char *kProgramVersion = "1.8";
