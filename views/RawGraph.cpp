#include "views/RawGraph.h"

#include "link/ControllerState.h"
#include "link/StatusCommands.h"
#include "link/TuningCommands.h"
#include "views/RiseDifference.h"
#include "views/SensorGrid.h"

#include <QPainter>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cstring>

namespace {
// SetTestMode values: the controller's sensor test drive, on and back.
constexpr int kTestDriveFirst = 1;
constexpr int kTestDriveSecond = 2;
} // namespace

RawGraph::RawGraph(QWidget *parent)
    : QDialog(parent), state(&ControllerState::instance()), baseline(kBaselineSize, 0)
{
    resize(830, 685);
    setWindowTitle(tr("Raw Graph"));
    testButton_ = new QPushButton(tr("Test TP"), this);
    testButton_->setGeometry(15, 15, 80, 40);
    timer = new QTimer(this);
    timer->start(kTickMs);
    connect(testButton_, &QPushButton::clicked, this, &RawGraph::testBrokenLine);
    connect(timer, &QTimer::timeout, this, &RawGraph::rePaint);
}

int RawGraph::channelProduct() const
{
    if (state->txChannels <= 0 || state->rxChannels <= 0)
        return 0;
    const long long product = static_cast<long long>(state->txChannels) * state->rxChannels;
    return product <= kRawFrameSize ? static_cast<int>(product) : 0;
}

void RawGraph::rePaint()
{
    if (!state->connected) {
        // No command while the controller is gone; the main window's poll
        // raises the flag again when it answers.
        if (testState_ != Live)
            returnToLive();
        return;
    }
    switch (testState_) {
    case Live:
        if (ReadFrame(kFrameRaw) <= 0)
            return;
        if (ReadTouches() <= 0)
            return;
        update();
        return;
    case TestRequested:
        state->connected = SetTestMode(kTestDriveFirst);
        testState_ = WaitFirstFrame;
        return;
    case WaitFirstFrame:
        waitForFrame(FirstFrame);
        return;
    case FirstFrame:
        takeFirstFrame();
        return;
    case WaitSecondFrame:
        waitForFrame(SecondFrame);
        return;
    case SecondFrame:
        takeSecondFrame();
        return;
    default:
        // TestDone: the difference picture stays until the dialog closes.
        return;
    }
}

void RawGraph::waitForFrame(TestState next)
{
    state->connected = ReadStatus() > 0;
    if (state->connected && state->frameReady)
        testState_ = next;
}

void RawGraph::takeFirstFrame()
{
    // A failed read still leaves a baseline (whatever the buffer holds);
    // the failure shows through the connected flag on the next tick.
    state->connected = ReadFrame(kFrameTest) > 0;
    const int count = std::min(channelProduct(), kBaselineSize);
    std::memcpy(baseline.data(), state->rawFrame, static_cast<size_t>(count));
    state->connected = SetTestMode(kTestDriveSecond);
    testState_ = WaitSecondFrame;
}

void RawGraph::takeSecondFrame()
{
    state->connected = ReadFrame(kFrameTest) > 0;
    testState_ = TestDone;
    if (!state->connected)
        return;
    const int count = std::min(channelProduct(), kBaselineSize);
    makeRiseDifference(state->rawFrame, baseline.data(), count);
    update();
    testButton_->setText(tr("Test TP"));
    testButton_->setStyleSheet(QStringLiteral("color:black"));
    // The difference picture replaces the live frame for good: a new test
    // needs a new dialog, so the button stays disabled.
}

void RawGraph::returnToLive()
{
    testButton_->setEnabled(true);
    testState_ = Live;
    testButton_->setText(tr("Test TP"));
    testButton_->setStyleSheet(QStringLiteral("color:black"));
}

void RawGraph::testBrokenLine()
{
    // The baseline holds at most 60000 crossings; a controller reporting
    // more could not be compared, so the test does not start at all.
    const long long product = static_cast<long long>(state->txChannels) * state->rxChannels;
    if (product > kBaselineSize)
        return;
    testButton_->setEnabled(false);
    testButton_->setText(tr("Wait"));
    testButton_->setStyleSheet(QStringLiteral("color:red"));
    testState_ = TestRequested;
}

void RawGraph::done(int result)
{
    if (state->connected && testState_ != Live && testState_ != TestDone)
        state->connected = SetTestMode(kTestDriveSecond);
    QDialog::done(result);
}

void RawGraph::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintView(painter);
}

void RawGraph::paintView(QPainter &painter) const
{
    painter.setPen(Qt::NoPen);
    const int columns = state->txChannels;
    const int rows = state->rxChannels;
    // Counts beyond the frame buffer cannot come from a real frame; draw
    // no cells rather than read past it.
    if (channelProduct() > 0) {
        const std::uint8_t *frame = state->rawFrame;
        sensorgrid::paintCells(painter, cellImage, columns, rows,
                               [frame, rows](int i, int j) { return frame[i * rows + j]; });
    }
    sensorgrid::paintTouchDots(painter, *state, sensorgrid::DotRange::Unclamped);
}
