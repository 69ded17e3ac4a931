#pragma once

#include "views/RequestPacer.h"
#include "views/SensorFrame.h"

#include <QDialog>
#include <QImage>

#include <cstdint>
#include <optional>

class GridOverlay;
class QLabel;
class QPainter;
class QPushButton;
class QSlider;
class QTimer;

// "Graph": the controller's threshold frame as grey cells with the touches
// laid over it, the touch threshold on a slider with "-" and "+", and
// "Save…" for the frame on screen.
//
// The frames stream from the controller thread, one request at a time; a
// threshold the user sets goes into the same queue at once, so it waits for
// at most the one frame already on its way.
class Graph : public QDialog {
    Q_OBJECT
public:
    static constexpr int kTickMs = 80;
    static constexpr int kMinThreshold = 4;
    static constexpr int kMaxThreshold = 30;

    explicit Graph(QWidget *parent = nullptr);
    ~Graph() override;

    // Draws the grid and the touch dots of the frame shown, the grid where
    // the dialog's size puts it; the paint handler and off-screen renderings
    // share it.
    void paintView(QPainter &painter) const;
    // The frame to show from now on; every tick hands its frame here.
    void showFrame(SensorFrame frame);

    // The frame on screen: the values its cells are painted from.
    const SensorFrame &shownFrame() const { return shown; }

    QSlider *thresholdSlider() const { return thresholdSlider_; }
    QPushButton *minusButton() const { return minusButton_; }
    QPushButton *plusButton() const { return plusButton_; }
    QLabel *thresholdLabel() const { return thresholdLabel_; }
    QPushButton *saveButton() const { return saveButton_; }
    GridOverlay *gridOverlay() const { return grid_; }

public slots:
    void thresholdChanged();
    void addThreshold();
    void subThreshold();
    void rePaint();
    void saveFrame();

protected:
    void paintEvent(QPaintEvent *event) override;
    // The controls right of the first follow the dialog's right edge.
    void resizeEvent(QResizeEvent *event) override;
    // Every way out: no frame is asked for any more.
    void done(int result) override;

private:
    // What one tick brought back from the controller thread.
    struct Tick {
        bool controllerPresent = false;
        std::optional<SensorFrame> frame;
    };

    void paintView(QPainter &painter, const QRect &grid) const;
    void layOutControls();
    QString thresholdText(int value) const;
    void showControllerThreshold(std::int32_t threshold);

    QTimer *timer;
    QSlider *thresholdSlider_;
    QPushButton *minusButton_;
    QPushButton *plusButton_;
    QLabel *thresholdLabel_;
    QPushButton *saveButton_;
    GridOverlay *grid_ = nullptr;
    SensorFrame shown;
    RequestPacer pacer;
    mutable QImage cellImage;
};
