#include "app/SingleInstanceGuard.h"

#include "app/SessionDisplay.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QGuiApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char kRequestWord[] = "forward";

// A folder only this user may enter: whoever else could create files there
// could plant a socket that answers for our window, or a lock that keeps it
// from starting.
bool isPrivateFolderOfThisUser(const QByteArray &path)
{
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

void complain(const QString &line)
{
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
}

QByteArray requestLine(const QString &device)
{
    QByteArray line(kRequestWord);
    QString named = device;
    named.remove(QLatin1Char('\n'));
    if (!named.isEmpty())
        line += ' ' + named.toUtf8();
    return line + '\n';
}

// A second start sends one short line at once and waits for the answer.
// Whoever keeps many connections open, keeps one for long or sends more is
// not a second start, and must not use up the window's descriptors or
// memory: the oldest connection gives way to a new one, and each has a
// bounded life and message.
constexpr int kMaxConnections = 16;
constexpr qint64 kMaxRequestBytes = 4096;
constexpr int kConnectionLifetimeMs = 5000;

void drop(QLocalSocket *peer)
{
    peer->abort();
    peer->deleteLater();
}

void answer(QLocalSocket *peer, const SingleInstanceGuard::RequestHandler &onRequest)
{
    if (!peer->canReadLine()) {
        if (peer->bytesAvailable() >= kMaxRequestBytes)
            drop(peer);
        return;
    }
    const QByteArray line = peer->readLine(kMaxRequestBytes).trimmed();
    if (line != kRequestWord && !line.startsWith(QByteArray(kRequestWord) + ' ')) {
        drop(peer);
        return;
    }
    const QString device = QString::fromUtf8(line.mid(int(std::strlen(kRequestWord)))).trimmed();
    // Coming forward runs the event loop a while: the connection may end
    // or give way meanwhile.
    const QPointer<QLocalSocket> alive(peer);
    const QByteArray reply = onRequest(device);
    if (!alive || alive->state() != QLocalSocket::ConnectedState)
        return;
    peer->write(reply + '\n');
    peer->flush();
    peer->disconnectFromServer();
}

void admit(QLocalServer &server, QLocalSocket *peer,
           const SingleInstanceGuard::RequestHandler &onRequest)
{
    // Children in the order they came; a dropped one is unconnected until
    // its deletion.
    std::vector<QLocalSocket *> open;
    for (QLocalSocket *s : server.findChildren<QLocalSocket *>(Qt::FindDirectChildrenOnly)) {
        if (s->state() != QLocalSocket::UnconnectedState)
            open.push_back(s);
    }
    for (std::size_t k = 0; k + kMaxConnections < open.size(); ++k)
        drop(open[k]);

    // Qt then stops reading what the peer sends beyond this.
    peer->setReadBufferSize(kMaxRequestBytes);
    QObject::connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
    QObject::connect(peer, &QLocalSocket::readyRead, peer, [peer, onRequest] { answer(peer, onRequest); });
    QTimer::singleShot(kConnectionLifetimeMs, peer, [peer] { drop(peer); });
    // The line may have come with the connection.
    if (peer->bytesAvailable() > 0)
        answer(peer, onRequest);
}

} // namespace

QString guardFolder(QString *problem)
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (runtime.startsWith('/') && isPrivateFolderOfThisUser(runtime))
        return QString::fromLocal8Bit(runtime);

    // Without a runtime folder (su, some ssh sessions, cron): one per user
    // in the temporary folder, the display in the file names below keeping
    // displays apart as the runtime folder would.
    const QByteArray fallback = "/tmp/ctrltool-" + QByteArray::number(::geteuid());
    if (::mkdir(fallback.constData(), 0700) != 0 && errno != EEXIST) {
        if (problem != nullptr)
            *problem = QStringLiteral("%1: %2").arg(QString::fromLocal8Bit(fallback),
                                                    QString::fromLocal8Bit(std::strerror(errno)));
        return {};
    }
    if (!isPrivateFolderOfThisUser(fallback)) {
        if (problem != nullptr)
            *problem = QStringLiteral("%1 is not a folder of this user that only it may enter")
                           .arg(QString::fromLocal8Bit(fallback));
        return {};
    }
    return QString::fromLocal8Bit(fallback);
}

QString guardDisplayTag()
{
    // A session under a Wayland compositor has both variables set, and
    // which one the window shows on is the plugin's choice.
    const QString platform = qGuiApp != nullptr ? QGuiApplication::platformName()
                                                : qEnvironmentVariable("QT_QPA_PLATFORM");
    return sessionDisplayTag(platform, qEnvironmentVariable("DISPLAY"),
                             qEnvironmentVariable("WAYLAND_DISPLAY"),
                             qEnvironmentVariable("XDG_RUNTIME_DIR"));
}

SingleInstanceGuard::SingleInstanceGuard(const QString &name) : name_(name) {}

SingleInstanceGuard::~SingleInstanceGuard() { release(); }

QString SingleInstanceGuard::lockPath() const
{
    return folder_.isEmpty() ? QString() : QDir(folder_).filePath(name_ + '-' + display_ + ".lock");
}

QString SingleInstanceGuard::socketPath() const
{
    return folder_.isEmpty() ? QString()
                             : QDir(folder_).filePath(name_ + '-' + display_ + ".socket");
}

bool SingleInstanceGuard::acquire()
{
    if (lockFd_ >= 0 || unguarded_)
        return true;
    QString problem;
    folder_ = guardFolder(&problem);
    display_ = guardDisplayTag();
    if (folder_.isEmpty()) {
        complain(QStringLiteral("one-copy guard: %1; starting without it").arg(problem));
        unguarded_ = true;
        return true;
    }
    const QByteArray path = lockPath().toLocal8Bit();
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
        complain(QStringLiteral("one-copy guard: %1 cannot be used as a lock; starting without it")
                     .arg(lockPath()));
        if (fd >= 0)
            ::close(fd);
        unguarded_ = true;
        return true;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK)
            return false;
        complain(QStringLiteral("one-copy guard: %1: %2; starting without it")
                     .arg(lockPath(), QString::fromLocal8Bit(std::strerror(error))));
        unguarded_ = true;
        return true;
    }
    lockFd_ = fd;
    return true;
}

void SingleInstanceGuard::release()
{
    relisten_.reset();
    if (server_) {
        server_->close();
        server_.reset();
    }
    if (lockFd_ >= 0) {
        ::close(lockFd_);
        lockFd_ = -1;
    }
    unguarded_ = false;
}

bool SingleInstanceGuard::listen(RequestHandler onRequest)
{
    if (lockFd_ < 0)
        return false;
    onRequest_ = std::move(onRequest);
    if (!startListening())
        return false;
    // Qt stops listening, and removes the socket, when an accept fails
    // (the process out of descriptors, whoever used them up); the lock is
    // still ours, so the window listens again once it can.
    relisten_ = std::make_unique<QTimer>();
    relisten_->setInterval(kRelistenMs);
    QObject::connect(relisten_.get(), &QTimer::timeout, relisten_.get(), [this] {
        if (server_ && !server_->isListening())
            startListening(false);
    });
    relisten_->start();
    return true;
}

bool SingleInstanceGuard::startListening(bool sayWhyNot)
{
    // Whatever socket is there was left by a copy that crashed (or by our
    // own server when it stopped): the lock is ours, so nobody else listens
    // on it.
    QLocalServer::removeServer(socketPath());
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(socketPath())) {
        if (sayWhyNot)
            complain(QStringLiteral("one-copy guard: cannot listen on %1: %2")
                         .arg(socketPath(), server_->errorString()));
        return false;
    }
    QLocalServer *server = server_.get();
    const RequestHandler onRequest = onRequest_;
    QObject::connect(server, &QLocalServer::newConnection, server, [server, onRequest] {
        while (QLocalSocket *peer = server->nextPendingConnection())
            admit(*server, peer, onRequest);
    });
    return true;
}

QByteArray SingleInstanceGuard::askHolderToComeForward(const QString &device, int timeoutMs) const
{
    if (folder_.isEmpty())
        return {};
    const QByteArray path = socketPath().toLocal8Bit();
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        // Only a socket of this user is asked: its folder is private, and
        // the owner is looked at again all the same.
        struct stat info {};
        const bool ours = ::lstat(path.constData(), &info) == 0 && S_ISSOCK(info.st_mode) &&
                          info.st_uid == ::geteuid();
        if (ours) {
            QLocalSocket holder;
            holder.connectToServer(socketPath());
            if (holder.waitForConnected(int(qMax<qint64>(1, deadline.remainingTime())))) {
                holder.write(requestLine(device));
                holder.waitForBytesWritten(int(qMax<qint64>(1, deadline.remainingTime())));
                while (!holder.canReadLine() && !deadline.hasExpired() &&
                       holder.state() == QLocalSocket::ConnectedState)
                    holder.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
                // Closed without a word: this connection gave way to
                // others the holder was taking meanwhile; ask again.
                const QByteArray answer = holder.readLine(4096).trimmed();
                if (!answer.isEmpty())
                    return answer;
            }
        }
        QThread::msleep(100);
    }
    return {};
}
