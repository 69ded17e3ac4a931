#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

class QLocalServer;
class QTimer;

// One copy per desktop session: a user on another seat, another display or
// an `ssh -X` session runs a copy of their own. The holder keeps an flock on
// a file in the user's private runtime folder (the kernel lets go of it when
// the holder dies, however it dies) and listens on a local socket beside it,
// where a second start asks it to come forward.
//
// The real programs share one name, so the main and the legacy window still
// exclude each other; the simulated twins take another, so a demo runs
// beside a real window.
constexpr const char *kSingleInstanceKey = "ctrltool";

// Where the guards of this session live: $XDG_RUNTIME_DIR when it is a
// folder of this user that nobody else may enter, otherwise a private folder
// /tmp/ctrltool-UID, made 0700 when missing. A folder someone else owns or
// may enter is refused: empty, with `problem` telling why.
QString guardFolder(QString *problem = nullptr);

// The display a copy shows its window on, as it appears in the guard's file
// names (SessionDisplay.h): $WAYLAND_DISPLAY on Wayland, $DISPLAY on X,
// ":84.0" and ":84" alike.
QString guardDisplayTag();

class SingleInstanceGuard {
public:
    explicit SingleInstanceGuard(const QString &name = QString::fromLatin1(kSingleInstanceKey));
    ~SingleInstanceGuard();
    SingleInstanceGuard(const SingleInstanceGuard &) = delete;
    SingleInstanceGuard &operator=(const SingleInstanceGuard &) = delete;

    // True when this process now holds the guard; false when another copy
    // of this session does. A guard that cannot be kept (no private folder,
    // a file planted where the lock belongs) is said on standard error and
    // counts as held: the window starts rather than nothing happening.
    bool acquire();
    // Gives the guard back (also done by the destructor).
    void release();

    // For the holder: from now on a second start's request is handed to
    // `onRequest` through this thread's event loop, with the controller it
    // named (`--device`), empty when none. Its return value is the answer
    // the second start receives. Another process of this user cannot make
    // the window unreachable: a few connections at a time (a new one
    // pushes out the oldest), a short request, a short life each, and a
    // server that stopped listening listens again.
    using RequestHandler = std::function<QByteArray(const QString &device)>;
    bool listen(RequestHandler onRequest);

    // For a second copy: asks the holder to come forward (and to switch to
    // `device` when it is not empty). The holder's answer, or empty when
    // none came within `timeoutMs` (a holder that is still starting has not
    // begun to listen yet, so the connection is tried again meanwhile).
    QByteArray askHolderToComeForward(const QString &device, int timeoutMs = 3000) const;

    // Known once acquire() was called; empty before, or without a folder.
    QString lockPath() const;
    QString socketPath() const;

private:
    // Tried again every second while it fails: said only the first time.
    bool startListening(bool sayWhyNot = true);

    QString name_;
    QString folder_;
    QString display_;  // as it was when the guard was taken
    int lockFd_ = -1;
    bool unguarded_ = false;
    std::unique_ptr<QLocalServer> server_;
    RequestHandler onRequest_;
    std::unique_ptr<QTimer> relisten_;
    static constexpr int kRelistenMs = 1000;
};
