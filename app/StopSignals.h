#pragma once

#include <QObject>

class QDialog;
class QSocketNotifier;

// A logout, a `kill`, Ctrl-C in the terminal that started the window, or
// that terminal going away: the program ends the way closing its window
// ends it. A firmware programming runs to its end, a calibration gives
// touch reporting back, a broken-line test switches its drive back, the
// writes already asked for are sent within the exit bound, and the lock
// between programs is let go.
//
// The signals the window ends on (SIGTERM, SIGINT, SIGHUP, SIGQUIT, but
// one the program was started with ignored, as nohup starts it) never
// interrupt anything: they are blocked in every thread and read from a
// descriptor by the event loop. Once the event loop has ended they stay
// blocked, so a second signal during the bounded exit cuts nothing; SIGKILL
// is the way to end the program at once. A closed standard error (the
// terminal's pipe gone) is not a reason to end either: SIGPIPE is ignored
// and the line is lost.

// Blocks the signals for this thread and every thread it starts from now
// on. Called before any other thread exists; a CloseOnStopSignal made
// without it watches nothing.
void holdStopSignals();

// Watches the held signals while it lives; the first one closes every
// window, `mainWindow` last.
class CloseOnStopSignal : public QObject {
    Q_OBJECT
public:
    explicit CloseOnStopSignal(QDialog &mainWindow);
    ~CloseOnStopSignal() override;
    CloseOnStopSignal(const CloseOnStopSignal &) = delete;
    CloseOnStopSignal &operator=(const CloseOnStopSignal &) = delete;

    // The signal that came, or 0 while none did.
    int received() const { return received_; }

private:
    void readSignals();

    QDialog &mainWindow_;
    int fd_ = -1;
    QSocketNotifier *notifier_ = nullptr;
    int received_ = 0;
};

// Closes the views and dialogs over `mainWindow` (each through its own way
// out, so each puts back what it changed on the controller), then the main
// window itself.
void closeEveryWindow(QDialog &mainWindow);
