// The calibration's run on the controller: the start with the touch
// reporting it takes away, the progress polls, and the store or the restore
// that gives it back. Each is a job on the controller thread, inside the
// sequence that holds the controller from the start to the end.
#include "views/CalibrateArea.h"

#include "dialogs/WriteNotice.h"
#include "link/ControllerState.h"
#include "sharing/ControllerThread.h"
#include "link/StatusCommands.h"
#include "link/TuningCommands.h"
#include "views/CalibrationSteps.h"
#include "views/ScreenSize.h"

#include <QComboBox>
#include <QLabel>
#include <QScreen>
#include <QSignalBlocker>
#include <QTimer>

namespace {
// The progress the controller reported, as one poll read it.
struct CalibrationProgress {
    bool read = false;
    bool controllerPresent = false;
    std::int32_t step = 0;
    std::int32_t progress = 0;
};
} // namespace

void CalibrateArea::calStart()
{
    ++run;
    started = false;
    dragging = false;
    showControllerPresent(true);
    modeBox->setEnabled(false);
    const int shownMode = modeBox->currentIndex();
    sequence = ControllerThread::instance().beginSequence();
    ControllerThread::instance().postWrite(
        this,
        [side = controllerSide, shownMode] {
            ControllerState &s = ControllerState::instance();
            // What is given back at the end is what the controller has now,
            // in this hold of the lock, not what the last poll saw: another
            // program may have switched touch reporting since.
            ReadStatus();
            // No stray touches while the user taps the targets.
            side->savedUsbEnabled = s.usbEnabled != 0;
            s.usbEnabled = 0;
            SetTouchEnable();
            // The box is about to show the record's mode; a change of it is
            // sent like the user's own choice, before the calibration starts.
            if (s.areaMode != shownMode && (s.areaMode == kNormalMode || s.areaMode == kAreaMode))
                SetAreaMode(s.areaMode);
            StartCalibration();
            return Start{s.areaMode, s.screenWidth, s.screenHeight};
        },
        [this, thisRun = run](Start start) {
            if (thisRun == run)
                applyStart(start);
        });

    calibrationScreen_ = screenOf(mainWindow);
    resetArea();
    calStep = 0;
    calProgress = 0;
    timer->start(kTickMs);

    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    // Full screen is the screen the window is on when it is shown: placed
    // there first, whichever screen it covered last time.
    if (QScreen *screen = calibrationScreen_.data()) {
        setScreen(screen);
        setGeometry(screen->geometry());
    }
    showFullScreen();
    if (mainWindow)
        mainWindow->hide();
}

void CalibrateArea::applyStart(const Start &start)
{
    started = true;
    screenWidth = start.screenWidth;
    screenHeight = start.screenHeight;
    areaModeChoice = start.areaMode;
    const int before = modeBox->currentIndex();
    {
        // The start job has sent the mode already.
        const QSignalBlocker quiet(modeBox);
        modeBox->setCurrentIndex(start.areaMode);
    }
    if (modeBox->currentIndex() != before)
        showMode(modeBox->currentIndex());
    modeBox->setEnabled(true);
}

void CalibrateArea::calStop()
{
    // The drawn rectangle and the mode choice are dropped: the controller
    // gets the area the start read.
    stopPolling();
    postGiveBack([](ControllerState &) {});
    sequence.end();
    handBackScreen();
}

void CalibrateArea::reject() { calStop(); }

void CalibrateArea::stopPolling()
{
    timer->stop();
    ++run;
    started = false;
    if (ControllerThread::started())
        ControllerThread::instance().cancel(progressPolls);
    pacer.done();
}

void CalibrateArea::handBackScreen()
{
    hide();
    if (mainWindow)
        mainWindow->show();
}

void CalibrateArea::postGiveBack(std::function<void(ControllerState &)> setArea)
{
    // The main window counts this write: a status read it posted while the
    // calibration ran (touch reporting off) must not show once this is sent.
    // The job belongs to no window, so it runs whatever becomes of this one.
    const WriteTicket ticket = noteWritePosted(WrittenSetting::TouchReporting);
    ControllerThread::instance().postWrite(
        this,
        [side = controllerSide, setArea = std::move(setArea)] {
            ControllerState &s = ControllerState::instance();
            setArea(s);
            s.usbEnabled = side->savedUsbEnabled ? 1 : 0;
            SetTouchArea();
            SetTouchEnable();
            return s.usbEnabled;
        },
        [ticket](std::uint8_t on) { noteWriteRan(WrittenSetting::TouchReporting, ticket, on); });
}

void CalibrateArea::rePaint()
{
    if (!pacer.tryAsk())
        return;
    ControllerThread::instance().post(
        progressPolls,
        [] {
            CalibrationProgress p;
            p.controllerPresent = ControllerState::instance().connected != 0;
            if (ReadCalibration() > 0) {
                const ControllerState &s = ControllerState::instance();
                p.controllerPresent = true;
                p.read = true;
                p.step = s.calStep;
                p.progress = s.calProgress;
            }
            return p;
        },
        [this, thisRun = run](CalibrationProgress p) {
            // A poll of a calibration that was left meanwhile says nothing
            // about this one; above all its "finished" must not store the
            // area the user abandoned.
            if (thisRun != run)
                return;
            pacer.done();
            showControllerPresent(p.controllerPresent);
            // A failed read only skips the repaint.
            if (p.read)
                showProgress(p.step, p.progress);
            if (pacer.nextIsDue())
                rePaint();
        });
}

QString CalibrateArea::noControllerText()
{
    return tr("No controller is connected: the calibration cannot run. Quit, plug a "
              "controller in and press Calibrate again.");
}

QString CalibrateArea::absenceText() const
{
    return absenceLabel != nullptr && absenceLabel->isVisibleTo(this) ? absenceLabel->text() : QString();
}

void CalibrateArea::showControllerPresent(bool present)
{
    // Only words over the blank screen: the calibration itself goes on
    // as it is, and Quit or Escape ends it.
    if (present) {
        if (absenceLabel != nullptr)
            absenceLabel->hide();
        return;
    }
    if (absenceLabel == nullptr) {
        absenceLabel = new QLabel(noControllerText(), this);
        absenceLabel->setObjectName(QStringLiteral("absenceLabel"));
        absenceLabel->setAlignment(Qt::AlignCenter);
        absenceLabel->setWordWrap(true);
        QFont larger = absenceLabel->font();
        larger.setPointSize(larger.pointSize() + 4);
        absenceLabel->setFont(larger);
    }
    // Over the upper part of whatever screen the window covers now, clear
    // of the controls in its middle.
    absenceLabel->setGeometry(0, height() / 5, width(), height() / 5);
    absenceLabel->show();
}

void CalibrateArea::showProgress(std::int32_t step, std::int32_t progress)
{
    if (step == kCalibrationFinished) {
        finishCalibration();
        return;
    }
    calStep = step;
    calProgress = progress;
    update();
}

void CalibrateArea::finishCalibration()
{
    // Cleared first, so a later paint draws no target.
    calStep = 0;
    calProgress = 0;
    const int mode = areaModeChoice;
    const int turned = orientation;
    const int left = drawLeft, top = drawTop, right = drawRight, bottom = drawBottom;
    const int width = desktopWidth, height = desktopHeight;
    stopPolling();
    postGiveBack([mode, turned, left, top, right, bottom, width, height](ControllerState &s) {
        s.calStep = 0;
        s.calProgress = 0;
        s.areaMode = mode;
        s.storeDrawnArea(turned, left, top, right, bottom, width, height);
    });
    sequence.end();
    handBackScreen();
}
