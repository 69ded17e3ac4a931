#pragma once

#include "sharing/ControllerThread.h"
#include "views/RequestPacer.h"
#include "views/BrokenLineVerdict.h"
#include "views/SensorFrame.h"

#include <QDialog>
#include <QImage>

#include <cstdint>
#include <optional>
#include <vector>

class GridOverlay;
class QLabel;
class QPainter;
class QPushButton;
class QTimer;

// "Raw Graph": the controller's raw sensor frame as grey cells with the
// touches laid over it, the broken-line test behind "Test TP" with its
// verdict beside the button, and "Save…" for the frame on screen.
//
// The commands run on the controller thread. Each tick asks it for one step
// (while live: a frame and its touches as one job) and the view moves on
// only when that step's result has come back, so a slow controller delays
// the picture, never the window.
class RawGraph : public QDialog {
    Q_OBJECT
public:
    // Steps of the broken-line test; each tick does at most one.
    enum TestState : std::int32_t {
        Live = 0,
        TestRequested = 1,
        WaitFirstFrame = 2,
        FirstFrame = 3,
        WaitSecondFrame = 4,
        SecondFrame = 5,
        TestDone = 127,
    };

    // The first test frame is kept here for the difference.
    static constexpr int kBaselineSize = 60000;
    static constexpr int kTickMs = 80;

    // What one tick did on the controller thread, handed back as a value.
    struct Tick {
        std::int32_t step = Live;  // the step it was asked for
        bool ran = false;          // false: the controller was gone, nothing was sent
        bool found = true;         // false: a live read found no controller to open
        bool frameReady = false;   // a wait step saw a test frame ready
        int txChannels = 0;        // the record's counts when the tick ended
        int rxChannels = 0;
        std::optional<SensorFrame> frame;  // a live frame with its touches, or a test frame
    };

    explicit RawGraph(QWidget *parent = nullptr);
    ~RawGraph() override;

    // Draws the grid and the touch dots of the frame shown, the grid where
    // the dialog's size puts it; the paint handler and off-screen renderings
    // share it.
    void paintView(QPainter &painter) const;
    // The frame to show from now on; every live tick hands its frame here.
    void showFrame(SensorFrame frame);

    // The frame on screen: the values its cells are painted from.
    const SensorFrame &shownFrame() const { return shown; }

    std::int32_t testState() const { return testState_; }
    QPushButton *testButton() const { return testButton_; }
    QLabel *verdictLabel() const { return verdictLabel_; }
    QPushButton *saveButton() const { return saveButton_; }
    GridOverlay *gridOverlay() const { return grid_; }

public slots:
    void rePaint();
    void testBrokenLine();
    void saveFrame();

protected:
    void paintEvent(QPaintEvent *event) override;
    // The controls right of the first follow the dialog's right edge.
    void resizeEvent(QResizeEvent *event) override;
    // Every way out of the dialog (close button, Escape, accept or reject)
    // ends here, so a running test is always ended on the controller.
    void done(int result) override;

private:
    void paintView(QPainter &painter, const QRect &grid) const;
    void layOutControls();
    void applyTick(Tick tick);
    void takeFirstFrame(const SensorFrame &frame);
    void takeSecondFrame(SensorFrame frame);
    void returnToLive();
    void showVerdict(const SensorFrame &secondFrame);
    // The verdict line beside "Test TP", or why there is none.
    void showTestOutcome(const QString &summary);

    QTimer *timer;
    QPushButton *testButton_;
    QLabel *verdictLabel_;
    QPushButton *saveButton_;
    GridOverlay *grid_;
    std::int32_t testState_ = Live;
    // From "Test TP" to the test's end no other program may come between
    // its steps.
    ControllerThread::Sequence testSequence_;
    std::vector<std::uint8_t> baseline;
    // The channel counts the newest tick found in the record.
    int txChannels = 0;
    int rxChannels = 0;
    SensorFrame shown;
    // The test's silent lines, marked in a saved picture of its difference.
    BrokenLineVerdict silentLines_;
    RequestPacer pacer;
    mutable QImage cellImage;
};
