#include "views/CalibrateArea.h"

#include "dialogs/Message.h"
#include "dialogs/ModalRunner.h"
#include "dialogs/Prompt.h"
#include "link/ControllerState.h"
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
#include <QTimer>

#include <algorithm>
#include <cstdlib>

namespace {
constexpr int kNormalMode = 0;
constexpr int kAreaMode = 1;
} // namespace

CalibrateArea::CalibrateArea(QWidget *mainWindow_)
    : QDialog(nullptr), state(&ControllerState::instance()), mainWindow(mainWindow_)
{
    drawRight = state->screenWidth;
    drawBottom = state->screenHeight;

    // The controls sit in the middle of the screen, sized in fortieths of it.
    const int cx = state->screenWidth / 2;
    const int cy = state->screenHeight / 2;
    const int ux = state->screenWidth / 40;
    const int uy = state->screenHeight / 40;

    timer = new QTimer(this);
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
    connect(timer, &QTimer::timeout, this, &CalibrateArea::rePaint);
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
    // No stray touches while the user taps the targets.
    savedUsbEnabled = state->usbEnabled != 0;
    state->usbEnabled = 0;
    SetTouchEnable();

    areaModeChoice = state->areaMode;
    modeBox->setCurrentIndex(areaModeChoice);

    StartCalibration();
    resetArea();
    timer->start(kTickMs);

    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    showFullScreen();
    if (mainWindow)
        mainWindow->hide();
}

void CalibrateArea::calStop()
{
    // The drawn rectangle and the mode choice are dropped: the controller
    // gets the area it had before.
    state->usbEnabled = savedUsbEnabled ? 1 : 0;
    timer->stop();
    SetTouchArea();
    SetTouchEnable();
    handBackScreen();
}

void CalibrateArea::reject() { calStop(); }

void CalibrateArea::handBackScreen()
{
    hide();
    if (mainWindow)
        mainWindow->show();
}

void CalibrateArea::comboxSelect(int index)
{
    resetArea();
    if (index == kAreaMode) {
        areaModeChoice = kAreaMode;
        hintLabel->setText(tr(" use the left\n button to draw\n touch area"));
        SetAreaMode(kAreaMode);
    } else if (index == kNormalMode) {
        areaModeChoice = kNormalMode;
        hintLabel->setText(QString());
        SetAreaMode(kNormalMode);
    }
}

void CalibrateArea::rePaint()
{
    if (ReadCalibration() > 0)
        update();
}

void CalibrateArea::mousePressEvent(QMouseEvent *event)
{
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
    // Follow the pointer rather than wait for the next progress tick.
    if (dragging)
        update();
}

void CalibrateArea::mouseReleaseEvent(QMouseEvent *event)
{
    if (modeBox->currentIndex() == kNormalMode)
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
    if (std::abs(dragDX) < state->screenWidth / 4 || std::abs(dragDY) < state->screenHeight / 4) {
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
    // Cleared first, so a later paint neither draws a target nor finishes again.
    state->calStep = 0;
    state->calProgress = 0;
    state->areaMode = areaModeChoice;
    state->storeDrawnArea(orientation, drawLeft, drawTop, drawRight, drawBottom, desktopWidth,
                          desktopHeight);
    state->usbEnabled = savedUsbEnabled ? 1 : 0;
    timer->stop();
    SetTouchArea();
    SetTouchEnable();
    // Hiding a window from inside its own paint is not safe; hand the screen
    // back as soon as the paint is over.
    QTimer::singleShot(0, this, &CalibrateArea::handBackScreen);
}

void CalibrateArea::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintView(painter);
}

void CalibrateArea::paintView(QPainter &painter)
{
    const QColor blue(0, 0, 255);
    const QColor black(0, 0, 0);
    painter.setPen(QPen(blue, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(drawLeft, drawTop, drawRight - 1 - drawLeft, drawBottom - 1 - drawTop);

    if (state->calStep == kCalibrationFinished) {
        finishCalibration();
    } else if (const int index = calibrationTarget(state->calStep); index >= 0 && index < 4) {
        const int x = targetX[index];
        const int y = targetY[index];
        const int width = drawRight - drawLeft;
        const int height = drawBottom - drawTop;
        const int s = (width > height ? height : width) / 15;
        const int r = s * state->calProgress / kFullProgress;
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
