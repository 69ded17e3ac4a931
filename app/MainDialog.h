#pragma once

#include "app/ShownController.h"
#include "app/WindowVariant.h"
#include "sharing/ControllerSnapshot.h"

#include <QDialog>

#include <memory>
#include <string>

class CalibrateArea;
class ControllerChooser;
class ControllerState;
class QLabel;
class QTimer;
class UpdateCheckThread;
class UpdateProgress;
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
    // "Busy" on the Settings tab while another program holds the
    // controller, "No lock" when the lock between programs cannot be used.
    void showControllerAvailability();
    // Starts the window clean on the controller at `path`, one of several
    // (the chooser's switchRequested). While a firmware update, a
    // calibration or a broken-line test holds the controller, the switch
    // waits for its end, and the window says so.
    void switchController(const QString &path);
    // The controller a switch waits for; empty when none waits.
    const QString &switchWaiting() const { return switchWaiting_; }

    // For tests and for the update workflow's tests: the objects the window
    // owns besides its widgets.
    QTimer *statusPollTimer() const { return pollTimer; }
    CalibrateArea *calibrationWindow() const { return calibrateArea; }
    UpdateThread *firmwareUpdateThread() const { return updateThread; }
    UpdateCheckThread *firmwareCheckThread() const { return updateCheckThread; }
    UpdateProgress *firmwareUpdateProgress() const { return updateProgress; }
    WindowVariant &variant() const { return *variant_; }
    // What the window shows of the controller.
    const ControllerSnapshot &shownController() const { return shown.controller(); }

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
    struct PollResult;
    void showIdText(const QString &text);
    void showPollResult(const PollResult &result, ShownController::WriteCount postedAt);
    void showAccessHint(int refusedError, const std::string &path);
    void showControllerAbsence();
    void refreshPage(MainPage page);
    // The report rate keeps to the poll's tick (reSetFPS); a connection
    // change shows it with the page.
    enum class RateShown { ByTheTick, WithThePage };
    void refreshAllPages(RateShown rate);
    // The Settings page but its report rate.
    void showStatusValues();
    void showRateAvailability();
    // What the USB picture and the value labels show, in words.
    void describeStatusForScreenReaders();
    bool showsPage(MainPage page) const;
    // What holds the controller over several commands (empty when nothing
    // does): a switch must not point the link elsewhere under it.
    QString controllerHolder() const;
    void switchWhenFree();

    std::unique_ptr<WindowVariant> variant_;
    MainWindowWidgets ui;
    // What every page is drawn from: the status reads, and the user's own
    // settings until a read asked after them has come back. The record
    // itself belongs to the controller thread.
    ShownController shown;
    // The firmware check's and update's status: the window's own, set when
    // a check starts, from a check's verdict and from an update's outcome.
    std::int32_t updateStatus = 0;
    bool statusReadPending = false;
    // From the update's start until the window has heard its end.
    bool updateInFlight = false;
    bool rateWanted = false;
    bool accessHintShown = false;
    // Why the newest poll found no controller: the system's refusal, or 0.
    int refusedError = 0;
    // Beside the USB picture: no controller, or one this user may not open.
    QLabel *absenceLabel = nullptr;
    QTimer *pollTimer = nullptr;
    CalibrateArea *calibrateArea = nullptr;
    UpdateThread *updateThread = nullptr;
    UpdateCheckThread *updateCheckThread = nullptr;
    UpdateProgress *updateProgress = nullptr;
    ControllerChooser *chooser = nullptr;
    QString switchWaiting_;
};
