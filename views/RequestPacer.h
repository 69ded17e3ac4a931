#pragma once

#include <QElapsedTimer>

class QTimer;

// The pace of the requests a view streams from the controller thread. A
// request goes when the answer to the previous one has arrived, and, while
// the view's timer runs, no sooner than one interval after the previous one
// was asked: a fast controller is asked once per interval, a slow one (a
// threshold frame of the largest sensor takes half a second) is asked again
// the moment it answers, and never is more than one request of the view
// waiting, so anything else the user asks for is queued behind at most one.
//
// The timer ticks the interval; its tick asks through onTick(), then the
// view's own tick through tryAsk(). With the timer stopped nothing is asked
// on its own: tests step a view by calling its tick by hand.
class RequestPacer {
public:
    RequestPacer(QTimer *timer, int intervalMs);

    // The timer's tick: true when the interval since the previous request is
    // over. A tick that came early sets the timer for the rest.
    bool onTick();
    // True when a request may go now, i.e. none is outstanding; it then
    // counts as outstanding and the interval starts again.
    bool tryAsk();
    // The outstanding request is over: its answer arrived, or it was dropped
    // together with the view's queue and no answer will come.
    void done();
    // After an answer: whether the next request is due at once (the answer
    // came after a whole interval).
    bool nextIsDue() const;
    bool outstanding() const { return outstanding_; }

private:
    QTimer *timer_;
    int intervalMs_;
    bool outstanding_ = false;
    QElapsedTimer sinceAsked_;
};
