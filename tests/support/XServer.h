#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <memory>
#include <vector>

// A virtual X server of a test's own, for what needs a real window system:
// focus, pointer and keys as xdotool gives them. start() is false where
// Xvfb or xdotool is missing, and the test skips.
class XServer {
public:
    XServer() = default;
    XServer(const XServer &) = delete;
    XServer &operator=(const XServer &) = delete;

    bool start()
    {
        if (QStandardPaths::findExecutable("Xvfb").isEmpty() ||
            QStandardPaths::findExecutable("xdotool").isEmpty() || !cookies_.isValid() ||
            !writeCookie())
            return false;
        // A display that does not answer to this server's cookie with this
        // server's screen is someone else's, or a server that did not come
        // up: the next try keeps the failed one running meanwhile, so the
        // number it holds is not handed out again.
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (launch() && answers())
                return true;
            failed_.emplace_back(std::move(server_));
            server_ = std::make_unique<QProcess>();
        }
        return false;
    }

    // What a program needs to use this display, and nothing else's: the
    // display and this server's cookie, in place of any XAUTHORITY or
    // ~/.Xauthority the caller's environment names for the same number.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display_);
        env.insert("XAUTHORITY", cookieFile());
        return env;
    }

    ~XServer()
    {
        stop(*server_);
        for (const auto &server : failed_)
            stop(*server);
    }

    const QString &display() const { return display_; }

    // xdotool's answer on this display, trimmed.
    QString xdotool(const QStringList &arguments) const
    {
        QProcess tool;
        tool.setProcessEnvironment(environment());
        tool.start("xdotool", arguments);
        tool.waitForFinished(10000);
        return QString::fromLocal8Bit(tool.readAllStandardOutput()).trimmed();
    }

    // The first visible window whose title matches `name`, waited for up to
    // `timeoutMs`; empty when none came.
    QString windowNamed(const QString &name, int timeoutMs = 10000) const
    {
        for (int waited = 0; waited < timeoutMs; waited += 50) {
            const QString found =
                xdotool({"search", "--onlyvisible", "--name", name}).section('\n', 0, 0);
            if (!found.isEmpty())
                return found;
            QThread::msleep(50);
        }
        return {};
    }

    // The first visible window of a process, waited for a few seconds.
    QString windowOf(const QProcess *program) const
    {
        for (int i = 0; i < 100; ++i) {
            const QString found =
                xdotool({"search", "--onlyvisible", "--pid", QString::number(program->processId())})
                    .section('\n', 0, 0);
            if (!found.isEmpty())
                return found;
            QThread::msleep(50);
        }
        return {};
    }

    // A picture of the whole screen, for a failure's message.
    void screenshot(const QString &file) const
    {
        QProcess import;
        import.setProcessEnvironment(environment());
        import.start("import", {"-window", "root", file});
        import.waitForFinished(10000);
    }

    static constexpr const char *kGeometry = "1280 1024";

    // An authority file with one cookie that fits every display number and
    // address: a server's number is not known before it picks it.
    static bool writeAuthority(const QString &path, const QByteArray &cookie)
    {
        const auto counted = [](const QByteArray &field) {
            return QByteArray(1, static_cast<char>(field.size() >> 8)) +
                   QByteArray(1, static_cast<char>(field.size() & 0xff)) + field;
        };
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        const QByteArray anyFamily("\xff\xff", 2);
        return file.write(anyFamily + counted({}) + counted({}) + counted("MIT-MAGIC-COOKIE-1") +
                          counted(cookie)) > 0;
    }

private:
    QString cookieFile() const { return QDir(cookies_.path()).filePath("Xauthority"); }

    bool writeCookie()
    {
        QByteArray cookie(16, Qt::Uninitialized);
        for (char &byte : cookie)
            byte = static_cast<char>(QRandomGenerator::system()->bounded(256));
        return writeAuthority(cookieFile(), cookie);
    }

    bool launch()
    {
        // The server picks a free display itself and names it once it takes
        // connections: a number chosen here could be one another test's
        // server is still giving up, and its socket would fool the wait.
        // Without -noreset the server starts over each time its last client
        // (often an xdotool call) leaves; if a clean-up of "stale" sockets
        // took its socket file meanwhile, the next client is never answered.
        server_->start("Xvfb", {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                                "-auth", cookieFile(), "-noreset"});
        if (!server_->waitForStarted(5000))
            return false;
        QByteArray number;
        while (!number.endsWith('\n')) {
            if (!server_->waitForReadyRead(10000))
                return false;
            number += server_->readAllStandardOutput();
        }
        display_ = QStringLiteral(":%1").arg(QString::fromLatin1(number.trimmed()));
        return true;
    }

    bool answers() const { return xdotool({"getdisplaygeometry"}) == QLatin1String(kGeometry); }

    static void stop(QProcess &server)
    {
        if (server.state() != QProcess::NotRunning) {
            server.terminate();
            if (!server.waitForFinished(5000))
                server.kill();
        }
    }

    QTemporaryDir cookies_;
    std::unique_ptr<QProcess> server_ = std::make_unique<QProcess>();
    std::vector<std::unique_ptr<QProcess>> failed_;
    QString display_;
};
