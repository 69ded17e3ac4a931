#include "views/RawGraph.h"

#include "dialogs/HeldEscape.h"
#include "link/ControllerState.h"
#include "sharing/ControllerThread.h"
#include "transport/ControllerKind.h"
#include "transport/Diagnostics.h"
#include "link/StatusCommands.h"
#include "link/TuningCommands.h"
#include "views/BrokenLineVerdict.h"
#include "views/FrameCsv.h"
#include "views/FrameExport.h"
#include "views/FramePicture.h"
#include "views/GridOverlay.h"
#include "views/LineTestEntry.h"
#include "views/RiseDifference.h"
#include "views/SensorGrid.h"
#include "views/ViewFit.h"
#include "views/WindowHistory.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <utility>

namespace {
// SetTestMode values: the controller's sensor test drive, on and back.
constexpr int kTestDriveFirst = 1;
constexpr int kTestDriveSecond = 2;

// The state record (ControllerState) belongs to the controller thread:
// only the jobs below touch it.

// One tick's commands, on the controller thread.
RawGraph::Tick runTick(std::int32_t step)
{
    ControllerState &s = ControllerState::instance();
    RawGraph::Tick tick;
    tick.step = step;
    // No command while the controller is gone; the main window's poll
    // raises the flag again when it answers.
    if (s.connected) {
        tick.ran = true;
        switch (step) {
        case RawGraph::Live:
            // The live view leaves the flag to the main window. Its poll may
            // wait behind these reads, so the view tells for itself when a
            // read found no controller to open at all: a single failed
            // transfer only closes the link, an unplugged one leaves no kind.
            if (ReadFrame(kFrameRaw) > 0 && ReadTouches() > 0)
                tick.frame = copyRawFrame(s);
            else
                tick.found = s.kind != KindNone;
            break;
        case RawGraph::TestRequested:
            s.connected = SetTestMode(kTestDriveFirst);
            break;
        case RawGraph::WaitFirstFrame:
        case RawGraph::WaitSecondFrame:
            s.connected = ReadStatus() > 0;
            tick.frameReady = s.connected && s.frameReady;
            break;
        case RawGraph::FirstFrame:
            // A failed read gives no baseline: the test ends as with a lost
            // controller, and the drive is switched back all the same.
            if (ReadFrame(kFrameTest) > 0)
                tick.frame = copyRawFrame(s);
            s.connected = SetTestMode(kTestDriveSecond);
            break;
        case RawGraph::SecondFrame:
            s.connected = ReadFrame(kFrameTest) > 0;
            if (s.connected)
                tick.frame = copyRawFrame(s);
            break;
        default:
            // TestDone: the difference picture stays; the tick only watches
            // the flag.
            break;
        }
    }
    tick.txChannels = s.txChannels;
    tick.rxChannels = s.rxChannels;
    return tick;
}
} // namespace

RawGraph::RawGraph(QWidget *parent)
    : QDialog(parent), timer(new QTimer(this)), baseline(kBaselineSize, 0), pacer(timer, kTickMs)
{
    setWindowTitle(tr("Raw Graph"));
    ignoreHeldEscape(*this);
    testButton_ = new QPushButton(tr("Test TP"), this);
    testButton_->setGeometry(15, 15, 80, 40);
    testButton_->setAccessibleName(tr("Broken-line test"));
    testButton_->setAccessibleDescription(
        tr("Drives the sensor and names the lines that did not respond"));
    // Between "Test TP" and "Save…"; empty until a test has ended.
    verdictLabel_ = new QLabel(this);
    verdictLabel_->setObjectName(QStringLiteral("verdictLabel"));
    saveButton_ = new QPushButton(tr("Save…"), this);
    saveButton_->setAccessibleName(tr("Save frame"));
    saveButton_->setAccessibleDescription(tr("Saves the frame on screen as CSV and PNG"));
    saveButton_->setEnabled(false);
    grid_ = new GridOverlay(tr("Raw sensor grid"), this);
    grid_->setSummary(tr("Live raw sensor values; no broken-line test yet"));
    viewfit::fitToScreen(*this);
    layOutControls();
    timer->start(kTickMs);
    connect(testButton_, &QPushButton::clicked, this, &RawGraph::testBrokenLine);
    connect(saveButton_, &QPushButton::clicked, this, &RawGraph::saveFrame);
    connect(timer, &QTimer::timeout, this, [this] {
        if (pacer.onTick())
            rePaint();
    });
}

RawGraph::~RawGraph()
{
    if (ControllerThread::started())
        ControllerThread::instance().cancel(this);
}

void RawGraph::rePaint()
{
    if (!pacer.tryAsk())
        return;
    const std::int32_t step = testState_;
    ControllerThread::instance().post(
        this, [step] { return runTick(step); },
        [this](Tick tick) {
            pacer.done();
            applyTick(std::move(tick));
            if (pacer.nextIsDue())
                rePaint();
        });
}

void RawGraph::applyTick(Tick tick)
{
    txChannels = tick.txChannels;
    rxChannels = tick.rxChannels;
    grid_->showControllerPresent(tick.ran && tick.found);
    if (!tick.ran) {
        if (testState_ != Live) {
            returnToLive();
            // "Test TP" came back without having asked anything: say why.
            showTestOutcome(GridOverlay::noControllerText());
        }
        return;
    }
    if (tick.step == Live) {
        // Also when "Test TP" was pressed meanwhile: the frame is the newest.
        if (tick.frame)
            showFrame(std::move(*tick.frame));
        return;
    }
    // A step of a test that was ended or started again while it ran.
    if (tick.step != testState_)
        return;
    switch (tick.step) {
    case TestRequested:
        testState_ = WaitFirstFrame;
        return;
    case WaitFirstFrame:
        if (tick.frameReady)
            testState_ = FirstFrame;
        return;
    case FirstFrame:
        if (!tick.frame) {
            returnToLive();
            return;
        }
        takeFirstFrame(*tick.frame);
        testState_ = WaitSecondFrame;
        return;
    case WaitSecondFrame:
        if (tick.frameReady)
            testState_ = SecondFrame;
        return;
    case SecondFrame:
        testState_ = TestDone;
        if (tick.frame)
            takeSecondFrame(std::move(*tick.frame));
        return;
    default:
        return;
    }
}

void RawGraph::takeFirstFrame(const SensorFrame &frame)
{
    const size_t count = std::min(frame.bytes.size(), baseline.size());
    std::memcpy(baseline.data(), frame.bytes.data(), count);
}

void RawGraph::takeSecondFrame(SensorFrame frame)
{
    testSequence_.end();
    showVerdict(frame);
    const size_t count = std::min(frame.bytes.size(), baseline.size());
    makeRiseDifference(frame.bytes.data(), baseline.data(), static_cast<int>(count));
    showFrame(std::move(frame));
    testButton_->setText(tr("Test TP"));
    testButton_->setStyleSheet(QStringLiteral("color:black"));
    // The difference picture replaces the live frame for good: a new test
    // needs a new dialog, so the button stays disabled.
}

void RawGraph::showVerdict(const SensorFrame &secondFrame)
{
    const std::optional<BrokenLineVerdict> verdict =
        judgeBrokenLines(baseline, secondFrame.bytes, secondFrame.columns, secondFrame.rows);
    if (!verdict) {
        diag("broken-line test: no frame to judge\n");
        showTestOutcome(tr("No frame to judge"));
        return;
    }
    silentLines_ = *verdict;
    for (const std::string &line : brokenLineReport(*verdict))
        diag("%s\n", line.c_str());
    recordFromWindow(lineTestEntry(*verdict));
    showTestOutcome(QString::fromStdString(brokenLineSummary(*verdict)));
}

void RawGraph::showTestOutcome(const QString &summary)
{
    // Many silent lines do not fit beside the buttons; the whole list is
    // one hover away, and whole in what a screen reader says of the label
    // and of the grid.
    verdictLabel_->setText(verdictLabel_->fontMetrics().elidedText(
        summary, Qt::ElideRight, verdictLabel_->width()));
    verdictLabel_->setToolTip(summary);
    verdictLabel_->setAccessibleName(summary);
    grid_->setSummary(tr("Broken-line test: %1").arg(summary));
}

void RawGraph::returnToLive()
{
    testSequence_.end();
    testButton_->setEnabled(true);
    testState_ = Live;
    testButton_->setText(tr("Test TP"));
    testButton_->setStyleSheet(QStringLiteral("color:black"));
}

void RawGraph::testBrokenLine()
{
    // The baseline holds at most 60000 crossings; a controller reporting
    // more could not be compared, so the test does not start at all.
    const long long product = static_cast<long long>(txChannels) * rxChannels;
    if (product > kBaselineSize) {
        showTestOutcome(tr("The controller reports more crossings than the test can compare"));
        return;
    }
    testButton_->setEnabled(false);
    testButton_->setText(tr("Wait"));
    testButton_->setStyleSheet(QStringLiteral("color:red"));
    testState_ = TestRequested;
    testSequence_ = ControllerThread::instance().beginSequence();
}

void RawGraph::done(int result)
{
    // A closed view asks for nothing more; a tick already running finishes
    // on the controller, but its result is not delivered.
    timer->stop();
    if (ControllerThread::started())
        ControllerThread::instance().cancel(this);
    pacer.done();
    // The test drive is switched back even though the dialog is going, so
    // the job belongs to no window; it runs after whatever was in flight.
    if (testState_ != Live && testState_ != TestDone) {
        ControllerThread::instance().postWrite([] {
            ControllerState &s = ControllerState::instance();
            if (s.connected)
                s.connected = SetTestMode(kTestDriveSecond);
        });
    }
    testSequence_.end();
    QDialog::done(result);
}

void RawGraph::showFrame(SensorFrame frame)
{
    shown = std::move(frame);
    saveButton_->setEnabled(holdsRawCells(shown));
    update();
}

void RawGraph::saveFrame()
{
    // Both are taken before the dialog opens: frames keep arriving while it
    // is up, and the files must show the frame the user chose to save.
    const std::string csv = rawFrameCsv(shown);
    // The command line's picture too: what a ticket shows does not depend
    // on which program saved it.
    const QImage picture = frameexport::imageOf(rawFramePicture(shown, silentLines_));
    frameexport::saveFrame(this, QStringLiteral("raw-frame.csv"), csv, picture);
}

void RawGraph::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintView(painter);
}

void RawGraph::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    layOutControls();
}

void RawGraph::layOutControls()
{
    // "Save…" right-aligned with the grid, clear of everything above it; the
    // verdict takes the room between the buttons (610 pixels at full size).
    const int saveLeft = width() - sensorgrid::kMargin - 80;
    saveButton_->setGeometry(saveLeft, 15, 80, 40);
    verdictLabel_->setGeometry(110, 15, saveLeft - 15 - 110, 40);
    grid_->place(sensorgrid::gridRect(size()));
}

void RawGraph::paintView(QPainter &painter) const { paintView(painter, sensorgrid::gridRect(size())); }

void RawGraph::paintView(QPainter &painter, const QRect &grid) const
{
    painter.setPen(Qt::NoPen);
    // A shape that did not fit the frame buffer came without bytes: draw no
    // cells rather than read past them.
    if (holdsRawCells(shown)) {
        sensorgrid::paintCells(painter, cellImage, grid, shown.columns, shown.rows,
                               [this](int i, int j) { return rawCell(shown, i, j); });
    }
    sensorgrid::paintTouchDots(painter, grid, shown.touches, sensorgrid::DotRange::Unclamped);
}

#include "moc_RawGraph.cpp"
