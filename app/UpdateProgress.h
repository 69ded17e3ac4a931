#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>

class QProgressBar;
class QTimer;
class QWidget;

// The share of a whole firmware update done, 0..1000, when `stage` (a
// ProgrammingStage) has reported `fraction` (0..1) of itself and has run
// for `elapsedMs`. Each stage has the weight of how long it takes at a
// real controller's pace; within a stage the share follows the reported
// fraction, or the time spent against the stage's usual length when that
// is further (a stage that only waits reports nothing), but never reaches
// the next stage before that has begun.
int updateShare(int stage, double fraction, qint64 elapsedMs);

// The name shown for a stage.
QString updateStageName(int stage);

// A progress bar that takes the place of the update button while a
// firmware update runs: the stage by name and the share of the whole,
// moving at least every quarter of a second.
class UpdateProgress : public QObject {
    Q_OBJECT
public:
    // The bar sits exactly over `button`, in its parent.
    explicit UpdateProgress(QWidget &button);

    void start();
    void finish();
    QProgressBar *bar() const { return bar_; }

public slots:
    // UpdateThread::progress.
    void report(int stage, int done, int total);

private:
    void show();

    QWidget &button_;
    QProgressBar *bar_;
    QTimer *tick_;
    QElapsedTimer inStage_;
    int stage_ = -1;
    double fraction_ = 0;
    int shown_ = 0;
};
