#pragma once

#include <QDialog>
#include <QImage>

class ControllerState;
class QLabel;
class QPainter;
class QPushButton;
class QSlider;
class QTimer;

// "Graph": the controller's threshold frame as grey cells with the touches
// laid over it, and the touch threshold on a slider with "-" and "+".
class Graph : public QDialog {
    Q_OBJECT
public:
    static constexpr int kTickMs = 80;
    static constexpr int kMinThreshold = 4;
    static constexpr int kMaxThreshold = 30;

    explicit Graph(QWidget *parent = nullptr);

    // Draws the grid and the touch dots; the paint handler and off-screen
    // renderings share it.
    void paintView(QPainter &painter) const;

    QSlider *thresholdSlider() const { return thresholdSlider_; }
    QPushButton *minusButton() const { return minusButton_; }
    QPushButton *plusButton() const { return plusButton_; }
    QLabel *thresholdLabel() const { return thresholdLabel_; }

public slots:
    void thresholdChanged();
    void addThreshold();
    void subThreshold();
    void rePaint();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString thresholdText(int value) const;

    ControllerState *state;
    QTimer *timer;
    QSlider *thresholdSlider_;
    QPushButton *minusButton_;
    QPushButton *plusButton_;
    QLabel *thresholdLabel_;
    mutable QImage cellImage;
};
