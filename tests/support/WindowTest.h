#pragma once

#include "app/MainDialog.h"
#include "sim/SimBackend.h"
#include "sim/SimConfig.h"
#include "sim/SimController.h"
#include "tests/support/TestIsolation.h"
#include "tests/support/WindowDriver.h"
#include "tests/window/WindowExpectations.h"

#include <QByteArray>
#include <QPoint>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

class ControllerState;
class QDialog;
class WorkerThread;

// What a dialog run through runModal looked like when it came up.
struct ShownDialog {
    std::string className;
    std::string title;
    std::string text;  // message boxes only
    int buttons = 0;   // message boxes only: QMessageBox::StandardButtons
    bool hasParent = false;
    QPoint position;
    // The window's update button and poll while the dialog was up.
    std::string updateButtonText;
    bool polling = false;
};

// Command bytes of the requests the window tests look for.
constexpr std::uint8_t kCmdTouchEnable = 0x01;
constexpr std::uint8_t kCmdWriteSettings = 0x0F;
constexpr std::uint8_t kCmdReadStatus = 0x50;
constexpr std::uint8_t kCmdReadFrame = 0x52;   // 'R'
constexpr std::uint8_t kCmdReadSignal = 0x53;  // 'S'

// The fixture of both programs' main window. Every test runs in a fresh
// working directory (the window reads its settings and "logo.jpg" and writes
// "VeC.log" there) against a freshly reset simulator that starts as the
// program's own controller (expected().world). Dialogs are recorded and
// closed at once; the firmware server is a port that refuses connections,
// so an update check ends quickly as a network error.
//
// Whatever makes the window talk to the controller goes through the
// helpers below, which return once the window has shown the answer; test
// bodies never call the window's slots themselves.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The program's own controller, attached; to copy and change one field of.
    static SimConfig knownController();
    // The same controller, not plugged in.
    static SimConfig noController();
    void startWorld(const SimConfig &config);

    enum class PollTimer { StoppedForTheTest, Running };
    // Builds the window and waits for its first contact with the
    // controller. Tests drive the polls themselves unless they ask for the
    // timer.
    MainDialog &openWindow(PollTimer timer = PollTimer::StoppedForTheTest);
    // The same in a world started anew as `config`.
    MainDialog &openWindow(const SimConfig &config);
    void poll();
    // One tick of the poll timer: a status read, then the rate.
    void tick();
    // The same tick, without waiting for its status read: behind a held
    // controller thread the read stays queued until the hold ends.
    void beginTick();
    void click(const char *name);
    void choose(const char *comboBoxName, int index);
    void showPage(MainPage page);
    // Runs `work` where the record lives, on the controller thread: to give
    // the program values it holds but has not sent, or to change the
    // controller behind the window's back.
    void onControllerThread(const std::function<void(ControllerState &)> &work);
    // As if a version check had offered a download.
    void offerUpdate();
    // Offers the update, starts it and waits until the window told its end.
    void runUpdate();
    // Lets a worker finish and its done() reach the window.
    void settle(WorkerThread *thread);
    void pollAndSettleCheck();
    // Counts the version checks started from here on in checkStarts.
    void countCheckStarts();

    template <typename T> T *widget(const char *name) const
    {
        T *w = window->findChild<T *>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // The text of a label, button or text box.
    std::string text(const char *name) const;
    void expectTexts(const std::vector<NamedText> &texts) const;
    bool showsImage(const char *labelName, const char *resource) const;
    static int tabIndexOf(MainPage page);
    // The record as the controller thread left it.
    static const ControllerState &record();
    // The requests with this command byte the simulated controller received
    // since the transfer log was last cleared.
    static std::vector<SimReport> sent(std::uint8_t command);
    // A settings write with `filter` and the world's controller's other
    // settings, in the program's own form.
    static void expectSettingsWrite(const SimReport &write, int filter);

    QString workPath(const char *name) const;
    void writeWorkFile(const char *name, const QByteArray &content) const;
    bool workFileExists(const char *name) const;

    // Notes how `dialog` looked, and the window behind it, in dialogs.
    void recordDialog(QDialog &dialog);

    std::unique_ptr<MainDialog> window;
    std::vector<ShownDialog> dialogs;
    std::atomic<int> checkStarts{0};

private:
    QTemporaryDir workDir_;
    QString previousDir_;
};

// Keeps the controller thread busy from construction until release() or
// the end of the scope, so that whatever the window asks meanwhile waits in
// the queue behind it, as it does behind a long frame read.
class ControllerThreadHold {
public:
    ControllerThreadHold();
    ~ControllerThreadHold();
    ControllerThreadHold(const ControllerThreadHold &) = delete;
    ControllerThreadHold &operator=(const ControllerThreadHold &) = delete;
    void release();

private:
    struct Gate;
    std::shared_ptr<Gate> gate_;
};

// The simulator's failTransfer counts every set- and get-feature since the
// reset, so a test places a fault by the calls made so far.
inline int transfersSoFar() { return simController().setFeatureCount() + simController().getFeatureCount(); }

// The expectations' table rows, as a failing case names them.
inline void PrintTo(const PlacedWidget &p, std::ostream *out) { *out << p.name; }
inline void PrintTo(const UartCase &c, std::ostream *out) { *out << c.name; }
inline void PrintTo(const StartupLogCase &c, std::ostream *out) { *out << c.name; }

// Names a parameterised case after its `name` field.
struct CaseName {
    template <typename Param>
    std::string operator()(const ::testing::TestParamInfo<Param> &info) const
    {
        return info.param.name;
    }
};
