#pragma once

#include <QDialog>
#include <QImage>

#include <cstdint>
#include <vector>

class ControllerState;
class QPainter;
class QPushButton;
class QTimer;

// "Raw Graph": the controller's raw sensor frame as grey cells with the
// touches laid over it, and the broken-line test behind "Test TP".
class RawGraph : public QDialog {
    Q_OBJECT
public:
    // Steps of the broken-line test; each timer tick does at most one.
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

    explicit RawGraph(QWidget *parent = nullptr);

    // Draws the grid and the touch dots; the paint handler and off-screen
    // renderings share it.
    void paintView(QPainter &painter) const;

    std::int32_t testState() const { return testState_; }
    QPushButton *testButton() const { return testButton_; }

public slots:
    void rePaint();
    void testBrokenLine();

protected:
    void paintEvent(QPaintEvent *event) override;
    // Every way out of the dialog (close button, Escape, accept or reject)
    // ends here, so a running test is always ended on the controller.
    void done(int result) override;

private:
    void waitForFrame(TestState next);
    void takeFirstFrame();
    void takeSecondFrame();
    void returnToLive();
    int channelProduct() const;

    ControllerState *state;
    QTimer *timer;
    QPushButton *testButton_;
    std::int32_t testState_ = Live;
    std::vector<std::uint8_t> baseline;
    mutable QImage cellImage;
};
