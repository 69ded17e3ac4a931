/*
 * Drives the main window tests. Each test gets its own temporary working directory, a simulator
 * reset to the program's own controller, a server host lookup, and a modal hook that records each
 * dialog and then rejects it. The helpers that act on the window (click, choose, showPage, tick)
 * return only after awaitController, so a test reads results the window has already shown.
 * ControllerThreadHold parks the controller thread on a condition variable, so that requests queue
 * behind it until released. The remaining helpers read widgets by object name, the simulator's
 * set-feature log and files in the working directory.
 */
#include "tests/support/WindowTest.h"

#include "dialogs/ModalRunner.h"
#include "link/ControllerState.h"
#include "sim/SimBackend.h"
#include "tests/support/TestSupport.h"
#include "update/ServerSettings.h"
#include "update/UpdateCheckThread.h"
#include "update/UpdateThread.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QTabWidget>
#include <QTextEdit>
#include <QThread>
#include <QTimer>

#include <condition_variable>
#include <mutex>

namespace {
constexpr std::uint8_t kReportId = 3;
}

void WindowTest::SetUp()
{
    ASSERT_TRUE(workDir_.isValid());
    previousDir_ = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(workDir_.path()));
    startWorld(knownController());
    // Only FW_SERVER_HOST gets a value; every other key reads as an empty string.
    setServerSettingsLookup([](const std::string &key) -> std::string {
        return key == "FW_SERVER_HOST" ? "127.0.0.1:9" : std::string();
    });
    // The dialog is noted before it is rejected, so what it showed is kept; rejecting at once lets
    // the modal call return without the test having to close anything.
    setModalHook([this](QDialog &dialog) {
        recordDialog(dialog);
        dialog.reject();
    });
}

void WindowTest::recordDialog(QDialog &dialog)
{
    ShownDialog shown;
    shown.className = dialog.metaObject()->className();
    shown.title = dialog.windowTitle().toStdString();
    shown.hasParent = dialog.parent() != nullptr;
    shown.position = dialog.pos();
    if (auto *box = qobject_cast<QMessageBox *>(&dialog)) {
        shown.text = box->text().toStdString();
        shown.buttons = int(box->standardButtons());
    }
    // While a MainDialog is being constructed, window still holds the previous one, or null the
    // first time, because the unique_ptr is assigned only after construction; a dialog raised from
    // the first constructor records no window state.
    if (window) {
        shown.updateButtonText = text("pBUpdate");
        shown.polling = window->statusPollTimer()->isActive();
    }
    dialogs.push_back(shown);
}

void WindowTest::TearDown()
{
    // The window is destroyed first, while the modal hook and settings lookup are still installed,
    // so anything it shows or reads on the way out still goes through them; the working directory
    // is restored last.
    window.reset();
    setModalHook({});
    setServerSettingsLookup({});
    QDir::setCurrent(previousDir_);
}

SimConfig WindowTest::knownController() { return expected().world; }

SimConfig WindowTest::noController()
{
    SimConfig c = knownController();
    c.startUnplugged = true;
    return c;
}

void WindowTest::startWorld(const SimConfig &config) { resetWorld(config); }

MainDialog &WindowTest::openWindow(PollTimer timer)
{
    window = std::make_unique<MainDialog>();
    if (timer == PollTimer::StoppedForTheTest)
        window->statusPollTimer()->stop();
    awaitController();
    return *window;
}

MainDialog &WindowTest::openWindow(const SimConfig &config)
{
    startWorld(config);
    return openWindow();
}

void WindowTest::poll() { pollWindow(*window); }

void WindowTest::tick()
{
    // Emitting the timer's timeout signal by name runs its connected slots as a real expiry would,
    // without waiting for the interval; awaitController then lets the controller work it started
    // finish.
    QMetaObject::invokeMethod(window->statusPollTimer(), "timeout");
    awaitController();
}

void WindowTest::beginTick()
{
    QMetaObject::invokeMethod(window->statusPollTimer(), "timeout");
}

struct ControllerThreadHold::Gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
};

ControllerThreadHold::ControllerThreadHold() : gate_(std::make_shared<Gate>())
{
    // The task holds its own copy of the shared pointer, so the gate outlives the holder if the
    // task starts late. The predicate form of wait returns at once if release came before the task
    // began to wait.
    ControllerThread::instance().post(nullptr, [gate = gate_] {
        std::unique_lock<std::mutex> lock(gate->mutex);
        gate->opened.wait(lock, [&gate] { return gate->open; });
    });
}

ControllerThreadHold::~ControllerThreadHold() { release(); }

void ControllerThreadHold::release()
{
    {
        // Setting open under the mutex and notifying afterwards means the waiter either sees true
        // before it sleeps or is woken. A second release, as from the destructor after an explicit
        // one, only stores true again.
        std::lock_guard<std::mutex> lock(gate_->mutex);
        gate_->open = true;
    }
    gate_->opened.notify_all();
}

void WindowTest::click(const char *name)
{
    widget<QAbstractButton>(name)->click();
    awaitController();
}

void WindowTest::choose(const char *comboBoxName, int index)
{
    widget<QComboBox>(comboBoxName)->setCurrentIndex(index);
    awaitController();
}

void WindowTest::showPage(MainPage page)
{
    widget<QTabWidget>("tabWidget")->setCurrentIndex(tabIndexOf(page));
    awaitController();
}

void WindowTest::onControllerThread(const std::function<void(ControllerState &)> &work)
{
    ControllerThread::instance().runAndWait([&work] { work(ControllerState::instance()); });
}

void WindowTest::offerUpdate()
{
    auto *button = widget<QPushButton>("pBUpdate");
    button->setText("Download Firmware");
    button->setEnabled(true);
}

void WindowTest::runUpdate()
{
    offerUpdate();
    click("pBUpdate");
    settle(window->firmwareUpdateThread());
}

void WindowTest::settle(WorkerThread *thread)
{
    // Three rounds of join, event processing and awaitController give a done() queued to the
    // window, and whatever its handler then starts on the controller thread, time to finish. Each
    // join may take up to 30 seconds; a missed deadline fails the test and returns from settle.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(thread->join(QDeadlineTimer(30000)));
        QCoreApplication::processEvents();
        awaitController();
    }
}

void WindowTest::pollAndSettleCheck()
{
    poll();
    settle(window->firmwareCheckThread());
}

void WindowTest::countCheckStarts()
{
    UpdateCheckThread *check = window->firmwareCheckThread();
    // DirectConnection runs the increment on the check thread itself as it starts, which is why
    // checkStarts is atomic. Using the check object as context ends the connection together with
    // it.
    QObject::connect(check, &QThread::started, check, [this] { ++checkStarts; },
                     Qt::DirectConnection);
}

std::string WindowTest::text(const char *name) const
{
    QObject *o = window->findChild<QObject *>(QString::fromLatin1(name));
    EXPECT_NE(o, nullptr) << name;
    if (auto *label = qobject_cast<QLabel *>(o))
        return label->text().toStdString();
    if (auto *button = qobject_cast<QAbstractButton *>(o))
        return button->text().toStdString();
    if (auto *edit = qobject_cast<QTextEdit *>(o))
        return edit->toPlainText().toStdString();
    ADD_FAILURE() << name << " has no text";
    return {};
}

void WindowTest::expectTexts(const std::vector<NamedText> &texts) const
{
    for (const NamedText &t : texts)
        EXPECT_EQ(text(t.name), t.text) << t.name;
}

bool WindowTest::showsImage(const char *labelName, const char *resource) const
{
    const QPixmap shown = widget<QLabel>(labelName)->pixmap();
    return !shown.isNull() && shown.toImage() == QPixmap(QString::fromLatin1(resource)).toImage();
}

int WindowTest::tabIndexOf(MainPage page)
{
    const std::vector<TabPage> &tabs = expected().tabs;
    for (std::size_t i = 0; i < tabs.size(); ++i)
        if (tabs[i].page == page)
            return int(i);
    ADD_FAILURE() << "no tab shows page " << int(page);
    return -1;
}

const ControllerState &WindowTest::record() { return ControllerState::instance(); }

std::vector<SimReport> WindowTest::sent(std::uint8_t command)
{
    std::vector<SimReport> out;
    // Byte 0 of each logged report is the report id and byte 1 the command, as expectSettingsWrite
    // checks, so filtering on r[1] picks one command.
    for (const SimReport &r : simController().setFeatureLog())
        if (r[1] == command)
            out.push_back(r);
    return out;
}

void WindowTest::expectSettingsWrite(const SimReport &write, int filter)
{
    EXPECT_EQ(write[0], kReportId);
    EXPECT_EQ(write[1], kCmdWriteSettings);
    EXPECT_EQ(write[2], filter);
    // From byte 3 on, the write must equal settingsAfterFilter and then zeros. With five expected
    // bytes, bytes 3 to 7 come from it and byte 8 onward must be 0.
    const std::vector<std::uint8_t> &rest = expected().settingsAfterFilter;
    for (std::size_t i = 3; i < write.size(); ++i) {
        const std::uint8_t want = i - 3 < rest.size() ? rest[i - 3] : 0;
        EXPECT_EQ(write[i], want) << "byte " << i;
    }
}

QString WindowTest::workPath(const char *name) const
{
    return workDir_.filePath(QString::fromLatin1(name));
}

void WindowTest::writeWorkFile(const char *name, const QByteArray &content) const
{
    QFile file(workPath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

bool WindowTest::workFileExists(const char *name) const { return QFile::exists(workPath(name)); }
