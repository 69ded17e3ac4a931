#include "app/StopSignals.h"

#include "transport/Diagnostics.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QSocketNotifier>
#include <QWidget>

#include <csignal>
#include <cstring>
#include <vector>

#include <sys/signalfd.h>
#include <unistd.h>

namespace {

// The signals this program ends on; one it was started with ignored (nohup,
// a script's background job) stays ignored, as the one who started it
// asked.
sigset_t heldSignals;
bool held = false;

} // namespace

void holdStopSignals()
{
    if (!held) {
        sigemptyset(&heldSignals);
        for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
            struct sigaction current {};
            if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler != SIG_IGN)
                sigaddset(&heldSignals, signal);
        }
        held = true;
    }
    pthread_sigmask(SIG_BLOCK, &heldSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

CloseOnStopSignal::CloseOnStopSignal(QDialog &mainWindow) : mainWindow_(mainWindow)
{
    if (!held)
        return;
    fd_ = ::signalfd(-1, &heldSignals, SFD_NONBLOCK | SFD_CLOEXEC);
    if (fd_ < 0) {
        diag("signals: %s; a logout or a kill ends the program without closing its window\n",
             std::strerror(errno));
        return;
    }
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &CloseOnStopSignal::readSignals);
}

CloseOnStopSignal::~CloseOnStopSignal()
{
    delete notifier_;
    if (fd_ >= 0)
        ::close(fd_);
}

void CloseOnStopSignal::readSignals()
{
    signalfd_siginfo info{};
    int signal = 0;
    while (::read(fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
        signal = static_cast<int>(info.ssi_signo);
    // A repeat while the windows close asks for nothing new.
    if (signal == 0 || received_ != 0)
        return;
    received_ = signal;
    diag("SIG%s: the program ends as closing its window ends it\n", sigabbrev_np(signal));
    closeEveryWindow(mainWindow_);
}

void closeEveryWindow(QDialog &mainWindow)
{
    // A modal view runs an event loop of its own, nested in the one that
    // called it: the innermost goes first, and each of those loops ends
    // once control comes back to it.
    for (QWidget *modal = QApplication::activeModalWidget(); modal != nullptr && modal != &mainWindow;
         modal = QApplication::activeModalWidget()) {
        auto *dialog = qobject_cast<QDialog *>(modal);
        if (dialog == nullptr || !dialog->isVisible())
            break;
        dialog->reject();
        if (QApplication::activeModalWidget() == modal)
            break;
    }
    // The calibration is a window of its own, not modal; a dialog may be
    // gone by the time the one before it closed.
    std::vector<QPointer<QDialog>> others;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *dialog = qobject_cast<QDialog *>(widget);
        if (dialog != nullptr && dialog != &mainWindow && dialog->isVisible())
            others.emplace_back(dialog);
    }
    for (const QPointer<QDialog> &dialog : others) {
        if (dialog && dialog->isVisible())
            dialog->reject();
    }
    mainWindow.reject();
}
