#include "views/CalibrateArea.h"

#include "dialogs/Message.h"
#include "dialogs/ModalRunner.h"
#include "dialogs/Prompt.h"
#include "link/ControllerState.h"
#include "sharing/ControllerThread.h"
#include "link/StatusCommands.h"
#include "link/TuningCommands.h"
#include "views/CalibrationSteps.h"
#include "views/DesktopSize.h"
#include "views/DisplayRotation.h"

#include <QComboBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>

#include <algorithm>
#include <cstdlib>

namespace {
constexpr int kNormalMode = 0;
constexpr int kAreaMode = 1;

// The state record (ControllerState) belongs to the controller thread:
// only the jobs below touch it.

// The progress the controller reported, as one poll read it.
struct Progress {
    bool read = false;
    std::int32_t step = 0;
    std::int32_t progress = 0;
};
} // namespace

CalibrateArea::CalibrateArea(QWidget *mainWindow_)
    : QDialog(nullptr), timer(new QTimer(this)), mainWindow(mainWindow_),
      progressPolls(new QObject(this)), pacer(timer, kTickMs),
      controllerSide(std::make_shared<ControllerSide>())
{
    // The record takes its screen size from this same desktop query when
    // the program starts; only a finished calibration changes it.
    const QSize desktop = desktopSize();
    screenWidth = desktop.width();
    screenHeight = desktop.height();
    drawRight = screenWidth;
    drawBottom = screenHeight;

    // The controls sit in the middle of the screen, sized in fortieths of it.
    const int cx = screenWidth / 2;
    const int cy = screenHeight / 2;
    const int ux = screenWidth / 40;
    const int uy = screenHeight / 40;

    timer->setInterval(kTickMs);
    quitButton = new QPushButton(tr("Quit"), this);
    quitButton->setObjectName(QStringLiteral("quitButton"));
    quitButton->setGeometry(cx - ux, cy + uy, 2 * ux, 2 * uy);
    modeBox = new QComboBox(this);
    modeBox->setObjectName(QStringLiteral("modeBox"));
    modeBox->addItem(tr("Normal mode"));
    modeBox->addItem(tr("Erea mode"));
    modeBox->setGeometry(cx - 2 * ux, cy - 2 * uy, 4 * ux, uy);
    hintLabel = new QLabel(this);
    hintLabel->setObjectName(QStringLiteral("hintLabel"));
    hintLabel->setGeometry(cx - 2 * ux, cy - uy, 4 * ux, 2 * uy);

    // The items exist before this connection, so construction sends nothing.
    connect(modeBox, &QComboBox::currentIndexChanged, this, &CalibrateArea::comboxSelect);
    connect(quitButton, &QPushButton::clicked, this, &CalibrateArea::calStop);
    connect(timer, &QTimer::timeout, this, [this] {
        if (pacer.onTick())
            rePaint();
    });
}

CalibrateArea::~CalibrateArea()
{
    if (ControllerThread::started()) {
        ControllerThread::instance().cancel(this);
        ControllerThread::instance().cancel(progressPolls);
    }
}

QRect CalibrateArea::workingRect() const
{
    return QRect(QPoint(drawLeft, drawTop), QPoint(drawRight - 1, drawBottom - 1));
}

QPoint CalibrateArea::target(int index) const
{
    return index >= 0 && index < 4 ? QPoint(targetX[index], targetY[index]) : QPoint();
}

void CalibrateArea::resetArea()
{
    orientation = displayRotation();
    const QSize desktop = desktopSize();
    desktopWidth = desktop.width();
    desktopHeight = desktop.height();
    drawLeft = 0;
    drawTop = 0;
    drawRight = desktopWidth;
    drawBottom = desktopHeight;
    pressX = pressY = 0;
    dragDX = dragDY = 0;
    placeTargets(drawLeft, drawTop, drawRight, drawBottom);
}

void CalibrateArea::placeTargets(int left, int top, int right, int bottom)
{
    const int w = right - left;
    const int h = bottom - top;
    const int cornerX[4] = {left + w / 10, left + 9 * w / 10, left + 9 * w / 10, left + w / 10};
    const int cornerY[4] = {top + h / 10, top + h / 10, top + 9 * h / 10, top + 9 * h / 10};
    // The controller numbers its corners on the unrotated panel, so on a
    // rotated display each corner of the screen is a different target.
    for (int k = 0; k < 4; ++k) {
        const int index = (k + 4 - orientation) % 4;
        targetX[index] = cornerX[k];
        targetY[index] = cornerY[k];
    }
}

void CalibrateArea::calStart()
{
    ++run;
    started = false;
    dragging = false;
    modeBox->setEnabled(false);
    const int shownMode = modeBox->currentIndex();
    sequence = ControllerThread::instance().beginSequence();
    ControllerThread::instance().postWrite(
        this,
        [side = controllerSide, shownMode] {
            ControllerState &s = ControllerState::instance();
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

    resetArea();
    calStep = 0;
    calProgress = 0;
    timer->start(kTickMs);

    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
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
    // gets the area it had before. The job belongs to no window, so it runs
    // whatever becomes of this one.
    stopPolling();
    ControllerThread::instance().postWrite([side = controllerSide] {
        ControllerState &s = ControllerState::instance();
        s.usbEnabled = side->savedUsbEnabled ? 1 : 0;
        SetTouchArea();
        SetTouchEnable();
    });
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

void CalibrateArea::comboxSelect(int index)
{
    showMode(index);
    if (index == kAreaMode || index == kNormalMode)
        ControllerThread::instance().postWrite([index] { SetAreaMode(index); });
}

void CalibrateArea::showMode(int index)
{
    resetArea();
    if (index == kAreaMode) {
        areaModeChoice = kAreaMode;
        hintLabel->setText(tr(" use the left\n button to draw\n touch area"));
    } else if (index == kNormalMode) {
        areaModeChoice = kNormalMode;
        hintLabel->setText(QString());
    }
}

void CalibrateArea::rePaint()
{
    if (!pacer.tryAsk())
        return;
    ControllerThread::instance().post(
        progressPolls,
        [] {
            Progress p;
            if (ReadCalibration() > 0) {
                const ControllerState &s = ControllerState::instance();
                p.read = true;
                p.step = s.calStep;
                p.progress = s.calProgress;
            }
            return p;
        },
        [this, thisRun = run](Progress p) {
            // A poll of a calibration that was left meanwhile says nothing
            // about this one; above all its "finished" must not store the
            // area the user abandoned.
            if (thisRun != run)
                return;
            pacer.done();
            // A failed read only skips the repaint.
            if (p.read)
                showProgress(p.step, p.progress);
            if (pacer.nextIsDue())
                rePaint();
        });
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

void CalibrateArea::mousePressEvent(QMouseEvent *event)
{
    if (!started)
        return;
    const QPoint at = event->position().toPoint();
    pressX = at.x();
    pressY = at.y();
    dragDX = dragDY = 0;
    if (modeBox->currentIndex() == kAreaMode)
        dragging = true;
}

void CalibrateArea::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint at = event->position().toPoint();
    dragDX = at.x() - pressX;
    dragDY = at.y() - pressY;
    // Follow the pointer rather than wait for the next progress.
    if (dragging)
        update();
}

void CalibrateArea::mouseReleaseEvent(QMouseEvent *event)
{
    if (!started || modeBox->currentIndex() == kNormalMode)
        return;
    const QPoint at = event->position().toPoint();
    dragDX = at.x() - pressX;
    dragDY = at.y() - pressY;
    releaseDrag();
    dragging = false;
    update();
}

void CalibrateArea::releaseDrag()
{
    if (std::abs(dragDX) < kMinDragWidth)
        return;
    if (std::abs(dragDX) < screenWidth / 4 || std::abs(dragDY) < screenHeight / 4) {
        Prompt dialog(tr("area is too small!"));
        notice = &dialog;
        runModal(dialog);
        notice = nullptr;
        return;
    }
    // Only OK and Cancel write the answer; closed with Escape, the dialog
    // would leave the OK of an earlier question standing and save an area
    // the user turned down.
    messageAnswer = false;
    Message dialog;
    confirmation = &dialog;
    runModal(dialog);
    confirmation = nullptr;
    if (!messageAnswer)
        return;
    drawLeft = std::min(pressX, pressX + dragDX);
    drawRight = std::max(pressX, pressX + dragDX);
    drawTop = std::min(pressY, pressY + dragDY);
    drawBottom = std::max(pressY, pressY + dragDY);
    // Nothing goes to the controller until the calibration has finished.
    placeTargets(drawLeft, drawTop, drawRight, drawBottom);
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
    // Belongs to no window, like the "Quit" restore.
    ControllerThread::instance().postWrite([side = controllerSide, mode, turned, left, top,
                                                right, bottom, width, height] {
        ControllerState &s = ControllerState::instance();
        s.calStep = 0;
        s.calProgress = 0;
        s.areaMode = mode;
        s.storeDrawnArea(turned, left, top, right, bottom, width, height);
        s.usbEnabled = side->savedUsbEnabled ? 1 : 0;
        SetTouchArea();
        SetTouchEnable();
    });
    sequence.end();
    handBackScreen();
}

void CalibrateArea::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintView(painter);
}

void CalibrateArea::paintView(QPainter &painter) const
{
    const QColor blue(0, 0, 255);
    const QColor black(0, 0, 0);
    painter.setPen(QPen(blue, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(drawLeft, drawTop, drawRight - 1 - drawLeft, drawBottom - 1 - drawTop);

    if (const int index = calibrationTarget(calStep); index >= 0 && index < 4) {
        const int x = targetX[index];
        const int y = targetY[index];
        const int width = drawRight - drawLeft;
        const int height = drawBottom - drawTop;
        const int s = (width > height ? height : width) / 15;
        const int r = s * calProgress / kFullProgress;
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 255, 0));
        painter.drawEllipse(QRect(x - r, y - r, 2 * r, 2 * r));
        painter.setPen(QPen(black, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawLine(x - s, y, x + s, y);
        painter.drawLine(x, y - s, x, y + s);
        painter.drawEllipse(QRect(x - s, y - s, 2 * s, 2 * s));
    }

    if (dragging) {
        painter.setBrush(QColor(255, 0, 0));
        const QPoint corner(pressX + dragDX - 1, pressY + dragDY - 1);
        painter.drawRect(QRect(QPoint(pressX, pressY), corner).normalized());
    }
}

#include "moc_CalibrateArea.cpp"
