#include "views/CalibrateArea.h"

#include "dialogs/HeldEscape.h"
#include "dialogs/Message.h"
#include "dialogs/ModalRunner.h"
#include "dialogs/Prompt.h"
#include "link/ControllerState.h"
#include "sharing/ControllerThread.h"
#include "link/TuningCommands.h"
#include "views/CalibrationSteps.h"
#include "views/DisplayRotation.h"
#include "views/ScreenSize.h"

#include <QComboBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cstdlib>

CalibrateArea::CalibrateArea(QWidget *mainWindow_)
    : QDialog(nullptr), timer(new QTimer(this)), mainWindow(mainWindow_),
      progressPolls(new QObject(this)), pacer(timer, kTickMs),
      controllerSide(std::make_shared<ControllerSide>())
{
    // The record takes its screen size from the same screen when the
    // program starts; only a finished calibration changes it.
    const QSize screen = screenSize(screenOf(mainWindow));
    screenWidth = screen.width();
    screenHeight = screen.height();
    drawRight = screenWidth;
    drawBottom = screenHeight;

    timer->setInterval(kTickMs);
    quitButton = new QPushButton(tr("Quit"), this);
    quitButton->setObjectName(QStringLiteral("quitButton"));
    modeBox = new QComboBox(this);
    modeBox->setObjectName(QStringLiteral("modeBox"));
    modeBox->addItem(tr("Normal mode"));
    modeBox->addItem(tr("Erea mode"));
    modeBox->setAccessibleName(tr("Calibration mode"));
    modeBox->setAccessibleDescription(
        tr("Normal: tap the four targets; area: draw the touch area with the left button"));
    quitButton->setAccessibleName(tr("Quit calibration"));
    quitButton->setAccessibleDescription(tr("Ends the calibration and keeps the controller's area"));
    hintLabel = new QLabel(this);
    hintLabel->setObjectName(QStringLiteral("hintLabel"));
    layOutControls(screen);

    ignoreHeldEscape(*this);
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

void CalibrateArea::layOutControls(QSize screen)
{
    // The controls sit in the middle of the screen, sized in fortieths of it.
    const int cx = screen.width() / 2;
    const int cy = screen.height() / 2;
    const int ux = screen.width() / 40;
    const int uy = screen.height() / 40;
    quitButton->setGeometry(cx - ux, cy + uy, 2 * ux, 2 * uy);
    modeBox->setGeometry(cx - 2 * ux, cy - 2 * uy, 4 * ux, uy);
    hintLabel->setGeometry(cx - 2 * ux, cy - uy, 4 * ux, 2 * uy);
}

QScreen *CalibrateArea::calibrationScreen() const
{
    // The foil's screen: the one the user moved the main window to.
    return calibrationScreen_ ? calibrationScreen_.data() : screenOf(mainWindow);
}

void CalibrateArea::resetArea()
{
    // The area is drawn on one screen and measured against it: the
    // controller maps the touch foil on that monitor, not on the desk.
    const QScreen *screen = calibrationScreen();
    orientation = displayRotation(screen);
    const QSize size = screenSize(screen);
    desktopWidth = size.width();
    desktopHeight = size.height();
    layOutControls(size);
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
