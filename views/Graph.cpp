#include "views/Graph.h"

#include "dialogs/HeldEscape.h"
#include "dialogs/WriteNotice.h"
#include "link/ControllerState.h"
#include "sharing/ControllerThread.h"
#include "link/TuningCommands.h"
#include "transport/ControllerKind.h"
#include "views/FrameCsv.h"
#include "views/FrameExport.h"
#include "views/FramePicture.h"
#include "views/GridOverlay.h"
#include "views/SensorGrid.h"
#include "views/ViewFit.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>


// Only the jobs posted to the controller thread touch its state record
// (ControllerState).
Graph::Graph(QWidget *parent) : QDialog(parent), timer(new QTimer(this)), pacer(timer, kTickMs)
{
    setWindowTitle(tr("Graph"));
    ignoreHeldEscape(*this);
    thresholdLabel_ = new QLabel(tr("Threshold:"), this);
    thresholdLabel_->setGeometry(15, 15, 120, 40);
    minusButton_ = new QPushButton(tr("-"), this);
    minusButton_->setGeometry(150, 15, 40, 40);
    thresholdSlider_ = new QSlider(Qt::Horizontal, this);
    thresholdSlider_->setRange(kMinThreshold, kMaxThreshold);
    thresholdSlider_->setPageStep(1);
    plusButton_ = new QPushButton(tr("+"), this);
    saveButton_ = new QPushButton(tr("Save…"), this);
    saveButton_->setEnabled(false);
    thresholdSlider_->setAccessibleName(tr("Threshold"));
    thresholdSlider_->setAccessibleDescription(tr("The touch threshold the controller uses"));
    minusButton_->setAccessibleName(tr("Lower threshold"));
    plusButton_->setAccessibleName(tr("Raise threshold"));
    saveButton_->setAccessibleName(tr("Save frame"));
    saveButton_->setAccessibleDescription(tr("Saves the frame on screen as CSV and PNG"));
    grid_ = new GridOverlay(tr("Threshold grid"), this);
    grid_->setSummary(tr("The controller's threshold values with the touches over them"));
    viewfit::fitToScreen(*this);
    layOutControls();
    // The controls wait for the controller's threshold, which only the
    // controller thread may read; it comes before the first frame.
    for (QWidget *control : {static_cast<QWidget *>(minusButton_),
                             static_cast<QWidget *>(thresholdSlider_),
                             static_cast<QWidget *>(plusButton_)})
        control->setEnabled(false);
    timer->start(kTickMs);
    connect(timer, &QTimer::timeout, this, [this] {
        if (pacer.onTick())
            rePaint();
    });
    connect(thresholdSlider_, &QSlider::valueChanged, this, &Graph::thresholdChanged);
    connect(minusButton_, &QPushButton::clicked, this, &Graph::subThreshold);
    connect(plusButton_, &QPushButton::clicked, this, &Graph::addThreshold);
    connect(saveButton_, &QPushButton::clicked, this, &Graph::saveFrame);
    ControllerThread::instance().post(
        this, [] { return ControllerState::instance().threshold; },
        [this](std::int32_t threshold) { showControllerThreshold(threshold); });
}

Graph::~Graph()
{
    if (ControllerThread::started())
        ControllerThread::instance().cancel(this);
}

QString Graph::thresholdText(int value) const
{
    return tr("Threshold:") + QString::number(value);
}

void Graph::showControllerThreshold(std::int32_t threshold)
{
    {
        // Showing the controller's own value sends nothing; the label keeps
        // its number even when the slider cannot show it.
        const QSignalBlocker quiet(thresholdSlider_);
        thresholdSlider_->setValue(threshold);
    }
    thresholdLabel_->setText(thresholdText(threshold));
    minusButton_->setEnabled(true);
    thresholdSlider_->setEnabled(true);
    plusButton_->setEnabled(true);
}

void Graph::thresholdChanged()
{
    const int threshold = thresholdSlider_->value();
    thresholdLabel_->setText(thresholdText(threshold));
    // Shown by the main window from now on, whatever a status read posted
    // before says.
    noteWriteRan(WrittenSetting::Threshold, noteWritePosted(WrittenSetting::Threshold),
                 static_cast<std::uint64_t>(threshold));
    // Not bound to the dialog: a threshold the user chose reaches the
    // controller even when the dialog is closed right after.
    ControllerThread::instance().postWrite([threshold] {
        ControllerState::instance().threshold = threshold;
        SetThreshold();
    });
}

// The slider clamps and only signals a real change, so the ends send nothing.
void Graph::addThreshold() { thresholdSlider_->setValue(thresholdSlider_->value() + 1); }

void Graph::subThreshold() { thresholdSlider_->setValue(thresholdSlider_->value() - 1); }

void Graph::rePaint()
{
    if (!pacer.tryAsk())
        return;
    ControllerThread::instance().post(
        this,
        []() -> Tick {
            // A failed read keeps the last picture. The main window's poll
            // may wait behind these reads, so a read that found no
            // controller to open (no kind left) says it is gone meanwhile.
            const bool read = ReadFrame(kFrameThreshold) > 0 && ReadTouches() > 0;
            const ControllerState &s = ControllerState::instance();
            const bool present = read || (s.connected != 0 && s.kind != KindNone);
            return {present, read ? std::optional(copyThresholdFrame(s)) : std::nullopt};
        },
        [this](Tick tick) {
            pacer.done();
            grid_->showControllerPresent(tick.controllerPresent);
            if (tick.frame)
                showFrame(std::move(*tick.frame));
            if (pacer.nextIsDue())
                rePaint();
        });
}

void Graph::done(int result)
{
    timer->stop();
    if (ControllerThread::started())
        ControllerThread::instance().cancel(this);
    pacer.done();
    QDialog::done(result);
}

void Graph::showFrame(SensorFrame frame)
{
    shown = std::move(frame);
    saveButton_->setEnabled(holdsThresholdCells(shown));
    update();
}

void Graph::saveFrame()
{
    // Both are taken before the dialog opens: frames keep arriving while it
    // is up, and the files must show the frame the user chose to save.
    const std::string csv = thresholdFrameCsv(shown);
    const QImage picture = frameexport::imageOf(thresholdFramePicture(shown));
    frameexport::saveFrame(this, QStringLiteral("threshold-frame.csv"), csv, picture);
}

void Graph::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintView(painter);
}

void Graph::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    layOutControls();
}

void Graph::layOutControls()
{
    // "Save…" where the raw view has it, right-aligned with the grid; "+"
    // keeps its place before it and the slider takes the room between "-"
    // and "+" (420 pixels at full size).
    const int saveLeft = width() - sensorgrid::kMargin - 80;
    saveButton_->setGeometry(saveLeft, 15, 80, 40);
    const int plusLeft = saveLeft - 55 - 40;
    plusButton_->setGeometry(plusLeft, 15, 40, 40);
    thresholdSlider_->setGeometry(205, 15, plusLeft - 15 - 205, 40);
    grid_->place(sensorgrid::gridRect(size()));
}

void Graph::paintView(QPainter &painter) const { paintView(painter, sensorgrid::gridRect(size())); }

void Graph::paintView(QPainter &painter, const QRect &grid) const
{
    painter.setPen(Qt::NoPen);
    if (holdsThresholdCells(shown)) {
        sensorgrid::paintCells(painter, cellImage, grid, shown.columns, shown.rows,
                               [this](int i, int j) { return thresholdGrey(thresholdCell(shown, i, j)); });
    }
    sensorgrid::paintTouchDots(painter, grid, shown.touches, sensorgrid::DotRange::ClampedToGrid);
}

#include "moc_Graph.cpp"
