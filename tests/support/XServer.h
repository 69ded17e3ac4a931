#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QThread>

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
            QStandardPaths::findExecutable("xdotool").isEmpty())
            return false;
        // The server picks a free display itself and names it once it takes
        // connections: a number chosen here could be one another test's
        // server is still giving up, and its socket would fool the wait.
        server_.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
        if (!server_.waitForStarted(5000))
            return false;
        QByteArray number;
        while (!number.endsWith('\n')) {
            if (!server_.waitForReadyRead(10000))
                return false;
            number += server_.readAllStandardOutput();
        }
        display_ = QStringLiteral(":%1").arg(QString::fromLatin1(number.trimmed()));
        return true;
    }

    ~XServer()
    {
        if (server_.state() != QProcess::NotRunning) {
            server_.terminate();
            if (!server_.waitForFinished(5000))
                server_.kill();
        }
    }

    const QString &display() const { return display_; }

    // xdotool's answer on this display, trimmed.
    QString xdotool(const QStringList &arguments) const
    {
        QProcess tool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display_);
        tool.setProcessEnvironment(env);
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
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display_);
        import.setProcessEnvironment(env);
        import.start("import", {"-window", "root", file});
        import.waitForFinished(10000);
    }

private:
    QProcess server_;
    QString display_;
};
