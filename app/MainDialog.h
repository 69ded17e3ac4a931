#pragma once

#include "app/WindowVariant.h"

#include <QDialog>

#include <memory>

class CalibrateArea;
class ControllerState;
class QTimer;
class UpdateCheckThread;
class UpdateThread;

// The main window of both programs: four tabs showing the controller's
// status and settings, polled once a second. What differs between the
// programs (form, tab order, texts of a few pages, extra actions) comes from
// the WindowVariant the program was linked with.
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
    WindowVariant &variant() const { return *variant_; }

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
    void refreshPage(MainPage page);
    void refreshPagesOnConnectionChange();
    bool showsPage(MainPage page) const;

    std::unique_ptr<WindowVariant> variant_;
    MainWindowWidgets ui;
    ControllerState *state = nullptr;
    QTimer *pollTimer = nullptr;
    CalibrateArea *calibrateArea = nullptr;
    UpdateThread *updateThread = nullptr;
    UpdateCheckThread *updateCheckThread = nullptr;
};
