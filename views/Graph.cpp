#include "views/Graph.h"

#include "link/ControllerState.h"
#include "link/TuningCommands.h"
#include "views/SensorGrid.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QTimer>

#include <algorithm>
#include <cstdint>

namespace {
// Threshold frame cells are small signed counts; 12 grey levels per count
// spread 0..21 over the visible range, 22 and above saturate to white.
constexpr int kGreyPerCount = 12;

int greyOf(std::uint8_t cell)
{
    return std::clamp(kGreyPerCount * static_cast<std::int8_t>(cell), 0, 255);
}
} // namespace

Graph::Graph(QWidget *parent) : QDialog(parent), state(&ControllerState::instance())
{
    resize(830, 685);
    setWindowTitle(tr("Graph"));
    thresholdLabel_ = new QLabel(thresholdText(state->threshold), this);
    thresholdLabel_->setGeometry(15, 15, 120, 40);
    minusButton_ = new QPushButton(tr("-"), this);
    minusButton_->setGeometry(150, 15, 40, 40);
    thresholdSlider_ = new QSlider(Qt::Horizontal, this);
    thresholdSlider_->setGeometry(205, 15, 420, 40);
    thresholdSlider_->setRange(kMinThreshold, kMaxThreshold);
    thresholdSlider_->setPageStep(1);
    // Set before the connections: opening the dialog must not send a
    // threshold, and the label keeps the controller's own number even when
    // the slider cannot show it.
    thresholdSlider_->setValue(state->threshold);
    plusButton_ = new QPushButton(tr("+"), this);
    plusButton_->setGeometry(640, 15, 40, 40);
    timer = new QTimer(this);
    timer->start(kTickMs);
    connect(timer, &QTimer::timeout, this, &Graph::rePaint);
    connect(thresholdSlider_, &QSlider::valueChanged, this, &Graph::thresholdChanged);
    connect(minusButton_, &QPushButton::clicked, this, &Graph::subThreshold);
    connect(plusButton_, &QPushButton::clicked, this, &Graph::addThreshold);
}

QString Graph::thresholdText(int value) const
{
    return tr("Threshold:") + QString::number(value);
}

void Graph::thresholdChanged()
{
    state->threshold = thresholdSlider_->value();
    SetThreshold();
    thresholdLabel_->setText(thresholdText(state->threshold));
}

// The slider clamps and only signals a real change, so the ends send nothing.
void Graph::addThreshold() { thresholdSlider_->setValue(thresholdSlider_->value() + 1); }

void Graph::subThreshold() { thresholdSlider_->setValue(thresholdSlider_->value() - 1); }

void Graph::rePaint()
{
    if (ReadFrame(kFrameThreshold) <= 0)
        return;
    if (ReadTouches() <= 0)
        return;
    update();
}

void Graph::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintView(painter);
}

void Graph::paintView(QPainter &painter) const
{
    painter.setPen(Qt::NoPen);
    const int columns = state->txChannels;
    const int rows = state->rxChannelsR;
    // Column 0 and the first and last byte of every column are the frame's
    // border cells, which belong to no electrode.
    const int stride = rows + 2;
    const long long frameBytes = static_cast<long long>(columns + 1) * stride;
    if (columns > 0 && rows > 0 && frameBytes <= kRawFrameSize) {
        const std::uint8_t *frame = state->rawFrame;
        sensorgrid::paintCells(painter, cellImage, columns, rows, [frame, stride](int i, int j) {
            return greyOf(frame[(i + 1) * stride + j + 1]);
        });
    }
    sensorgrid::paintTouchDots(painter, *state, sensorgrid::DotRange::ClampedToGrid);
}
