#include "views/RequestPacer.h"

#include <QTimer>

RequestPacer::RequestPacer(QTimer *timer, int intervalMs) : timer_(timer), intervalMs_(intervalMs)
{
    // A precise timer never fires early; a coarse one may by 5 %.
    timer_->setTimerType(Qt::PreciseTimer);
    // The view's first request, too, comes one interval after it opened.
    sinceAsked_.start();
}

bool RequestPacer::onTick()
{
    const qint64 waited = sinceAsked_.elapsed();
    if (waited >= intervalMs_)
        return true;
    timer_->start(static_cast<int>(intervalMs_ - waited));
    return false;
}

bool RequestPacer::tryAsk()
{
    if (outstanding_)
        return false;
    outstanding_ = true;
    sinceAsked_.start();
    // Ticks count from this request on, not from the timer's start.
    if (timer_->isActive())
        timer_->start(intervalMs_);
    return true;
}

void RequestPacer::done() { outstanding_ = false; }

bool RequestPacer::nextIsDue() const
{
    return !outstanding_ && timer_->isActive() && sinceAsked_.elapsed() >= intervalMs_;
}
