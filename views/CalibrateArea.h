#pragma once

#include "sharing/ControllerThread.h"
#include "views/RequestPacer.h"

#include <QDialog>
#include <QPoint>
#include <QPointer>
#include <QRect>

#include <cstdint>
#include <functional>
#include <memory>

class ControllerState;
class Message;
class Prompt;
class QComboBox;
class QLabel;
class QPainter;
class QPushButton;
class QScreen;
class QTimer;

// The full-screen calibration window. While it is up, touch reporting is
// off and the controller runs its calibration; the window shows the target
// the controller asks for with the progress as a growing green disk. In area
// mode the user may first drag a smaller working area; at the end the area
// is stored in the controller and the screen goes back to the main window.
// The main window owns one and reuses it for every calibration.
//
// The commands run on the controller thread in the order the window asks
// for them; the progress comes back as values, and the window finishes when
// the controller reports the end.
class CalibrateArea : public QDialog {
    Q_OBJECT
public:
    static constexpr int kTickMs = 80;
    // calProgress at which the green disk fills the target circle.
    static constexpr int kFullProgress = 150;
    // Drags narrower than this are taken for a click and ignored.
    static constexpr int kMinDragWidth = 80;

    explicit CalibrateArea(QWidget *mainWindow);
    ~CalibrateArea() override;

    // Draws the working area, the target of the newest progress and the drag
    // rectangle. The paint handler and off-screen renderings share it.
    void paintView(QPainter &painter) const;

    QRect workingRect() const;
    QPoint target(int index) const;
    bool isDragging() const { return dragging; }
    int rotation() const { return orientation; }
    // The line that says the calibration has no controller to run on;
    // empty while one answers.
    QString absenceText() const;

    static QString noControllerText();

public slots:
    void calStart();
    void calStop();
    void comboxSelect(int index);
    void rePaint();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    // Escape and the window's close button: leaving any other way than
    // "Quit" or the finish would keep touch reporting off, the timer polling
    // and the main window hidden, so they count as "Quit".
    void reject() override;

private:
    static constexpr int kNormalMode = 0;
    static constexpr int kAreaMode = 1;

    // What the start found in the record, handed back to the window.
    struct Start {
        std::int32_t areaMode = 0;
        std::int32_t screenWidth = 0;
        std::int32_t screenHeight = 0;
    };
    // What the controller thread keeps of a calibration between its jobs.
    // Only jobs touch it: a "Quit" right after the start must restore what
    // the start saved, whether or not its result has reached the window.
    struct ControllerSide {
        bool savedUsbEnabled = false;
    };

    void applyStart(const Start &start);
    void showMode(int index);
    void showProgress(std::int32_t step, std::int32_t progress);
    void layOutControls(QSize screen);
    QScreen *calibrationScreen() const;
    void showControllerPresent(bool present);
    void resetArea();
    void placeTargets(int left, int top, int right, int bottom);
    void finishCalibration();
    // Touch reporting as the start found it, and the area `setArea` leaves
    // in the record, to the controller.
    void postGiveBack(std::function<void(ControllerState &)> setArea);
    void stopPolling();
    void handBackScreen();
    void releaseDrag();

    QTimer *timer;
    QPushButton *quitButton;
    QComboBox *modeBox;
    QLabel *hintLabel;
    QLabel *absenceLabel = nullptr;
    QWidget *mainWindow;
    // Where the running calibration is drawn, chosen at its start.
    QPointer<QScreen> calibrationScreen_;
    // The progress polls are posted for this object, so leaving drops them
    // and nothing else of the window's.
    QObject *progressPolls;
    RequestPacer pacer;
    std::shared_ptr<ControllerSide> controllerSide;
    // A calibration holds the controller from its start to the store or the
    // restore: no other program's command comes between.
    ControllerThread::Sequence sequence;
    // Counts the calibrations: the start's result of one that was left
    // meanwhile is not this one's.
    int run = 0;
    // The start's result has arrived; until then the mode and the drags wait.
    bool started = false;
    bool dragging = false;
    std::int32_t areaModeChoice = 0;
    std::int32_t orientation = 0;
    // The record's screen size as the start found it.
    std::int32_t screenWidth = 0;
    std::int32_t screenHeight = 0;
    std::int32_t calStep = 0;
    std::int32_t calProgress = 0;
    std::int32_t drawLeft = 0;
    std::int32_t drawRight = 0;
    std::int32_t drawTop = 0;
    std::int32_t drawBottom = 0;
    std::int32_t desktopWidth = 0;
    std::int32_t desktopHeight = 0;
    std::int32_t pressX = 0;
    std::int32_t pressY = 0;
    std::int32_t dragDX = 0;
    std::int32_t dragDY = 0;
    std::int32_t targetX[4] = {};
    std::int32_t targetY[4] = {};
    Message *confirmation = nullptr;
    Prompt *notice = nullptr;
};
