// The real ctrltool_cli (hidapi's hidraw backend, udev enumeration, the lock
// named after the USB port) against simulated controllers behind hidraw
// nodes: ctrltool_usbsim builds them in a umockdev testbed and answers their
// feature reports with the simulator's device code.
#include "tests/update/FirmwareServer.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

class UsbPathTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // A machine whose umockdev cannot preload runs none of these.
        QProcess probe;
        probe.start(CTRLTOOL_USBSIM, {"--", "true"});
        usable_ = probe.waitForFinished(20000) && probe.exitStatus() == QProcess::NormalExit &&
                  probe.exitCode() == 0;
        if (!usable_)
            skipReason_ = "umockdev's testbed cannot be used here: " + probe.readAllStandardError().toStdString();
    }

    void SetUp() override
    {
        if (!usable_)
            GTEST_SKIP() << skipReason_;
        ASSERT_TRUE(dir_.isValid());
        // An unprivileged user runs in here too.
        ::chmod(dir_.path().toLocal8Bit().constData(), 0755);
        describe({});
    }

    void TearDown() override
    {
        // The programs leave their lock files behind, as on a real machine;
        // this test's bus is its own and goes with it.
        for (int port = 2; port < 6; ++port) {
            const std::string lock = portLock(port);
            std::remove(lock.c_str());
            std::string turnstile = lock;
            for (char &c : turnstile)
                c = c == '/' ? '_' : c;
            std::remove(("/run/lock/ctrltool-turnstile-" + turnstile + ".lock").c_str());
        }
    }

    // Each test program has a bus of its own, so its locks are nobody
    // else's.
    static int bus() { return 100 + static_cast<int>(::getpid() % 800); }

    // The lock the programs take for the controller on port bus-`port`.
    static std::string portLock(int port = 2)
    {
        return "/run/lock/ctrltool-usb-" + std::to_string(bus()) + "-" + std::to_string(port) + ".lock";
    }

    void describe(const std::vector<std::string> &lines) const
    {
        QByteArray text = "SIM_PRODUCT=KVB\nSIM_ID=11112222\nSIM_REQUEST_LOG=requests.log\n";
        for (const std::string &line : lines)
            text += QByteArray::fromStdString(line) + "\n";
        writeFile("ctrlsim.conf", text);
    }

    void writeFile(const QString &name, const QByteArray &content) const
    {
        QFile file(QDir(dir_.path()).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    QByteArray readFile(const QString &name) const
    {
        QFile file(QDir(dir_.path()).filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QProcess *start(const QString &program, const QStringList &arguments)
    {
        auto *process = new QProcess;
        started_.emplace_back(process);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_STATE_HOME", dir_.path());
        env.insert("CLI", CTRLTOOL_CLI);
        env.insert("QT_QPA_PLATFORM", "offscreen");
        // The testbed lives in the temporary folder, and a program run as
        // another user must reach it: not in this test program's private one.
        env.insert("TMPDIR", "/tmp");
        process->setProcessEnvironment(env);
        process->setWorkingDirectory(dir_.path());
        process->start(program, arguments);
        EXPECT_TRUE(process->waitForStarted(10000));
        return process;
    }

    static Outcome finish(QProcess *process, int timeoutMs = 30000)
    {
        Outcome run;
        EXPECT_TRUE(process->waitForFinished(timeoutMs)) << "the run did not end";
        if (process->exitStatus() == QProcess::NormalExit)
            run.status = process->exitCode();
        run.out = process->readAllStandardOutput().toStdString();
        run.err = process->readAllStandardError().toStdString();
        return run;
    }

    // COMMAND under ctrltool_usbsim with `options`.
    Outcome underUsbsim(const QStringList &options, const QStringList &command, int timeoutMs = 30000)
    {
        QStringList arguments = {"--bus", QString::number(bus())};
        arguments << options << "--" << command;
        return finish(start(CTRLTOOL_USBSIM, arguments), timeoutMs);
    }

    // The real ctrltool_cli under ctrltool_usbsim.
    Outcome cli(const QStringList &arguments, const QStringList &options = {})
    {
        return underUsbsim(options, QStringList{CTRLTOOL_CLI} << arguments);
    }

    // A shell script under ctrltool_usbsim: "$CLI" is the real program,
    // and $PPID the usbsim (SIGUSR1 unplugs, SIGUSR2 plugs back in).
    Outcome script(const QString &text, const QStringList &options = {}, int timeoutMs = 30000)
    {
        return underUsbsim(options, {"sh", "-c", text}, timeoutMs);
    }

    QString path(const QString &name) const { return QDir(dir_.path()).filePath(name); }

    // Every set-feature report the controller got, as 128 hex digits each.
    std::vector<QByteArray> requests(const QString &log = "requests.log") const
    {
        std::vector<QByteArray> lines;
        for (const QByteArray &line : readFile(log).split('\n')) {
            if (!line.isEmpty())
                lines.push_back(QByteArray::fromHex(line));
        }
        return lines;
    }

private:
    static inline bool usable_ = false;
    static inline std::string skipReason_;
    QTemporaryDir dir_;
    std::vector<std::unique_ptr<QProcess>> started_;
};

// Holds the lock between programs of one port, as another program would.
class HeldLock {
public:
    explicit HeldLock(const std::string &file)
        : fd_(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644))
    {
        taken_ = fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
    }
    ~HeldLock()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool taken() const { return taken_; }

private:
    int fd_ = -1;
    bool taken_ = false;
};

QByteArray firmwareImage()
{
    std::vector<unsigned char> firmware;
    for (int i = 0; i < 9000; ++i)
        firmware.push_back(static_cast<unsigned char>((i * 31 + i / 256) & 0xFF));
    const std::vector<unsigned char> image = imageWithTrailer(firmware);
    return QByteArray(reinterpret_cast<const char *>(image.data()), static_cast<qsizetype>(image.size()));
}

// ---- enumeration --------------------------------------------------------------

struct ListCase {
    const char *name;
    std::vector<std::string> controller;
    QStringList options;
    int status;
    std::string listed;  // what `list` prints
};

void PrintTo(const ListCase &c, std::ostream *os) { *os << c.name; }

class Enumeration : public UsbPathTest, public ::testing::WithParamInterface<ListCase> {};

// Each controller shows its touch digitizer (interface 0) before the vendor
// collection (interface 2): hidraw0 is ours by identity, but only the
// vendor collection's node may be named.
TEST_P(Enumeration, ListNamesTheVendorCollectionsNodeAndIdentity)
{
    describe(GetParam().controller);
    const Outcome run = cli({"list"}, GetParam().options);
    EXPECT_EQ(run.status, GetParam().status) << run.err;
    EXPECT_EQ(run.out, GetParam().listed) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Usb, Enumeration,
    ::testing::Values(
        ListCase{"Application", {}, {}, 0, "/dev/hidraw1 0547:3003 application KVBR2 11112222\n"},
        ListCase{"ApplicationUnderTheOtherVendor", {}, {"--application-id", "1101:0010"}, 0,
                 "/dev/hidraw1 1101:0010 application KVBR2 11112222\n"},
        ListCase{"Loader", {"SIM_MODE=loader"}, {}, 0, "/dev/hidraw1 0547:5002 loader KVBR2 -\n"},
        ListCase{"FixedLoader", {"SIM_MODE=loaderfixed"}, {}, 0, "/dev/hidraw1 0547:5001 loader KVBR2 -\n"},
        ListCase{"VendorCollectionOnTheFirstInterface", {}, {"--vendor-interface", "0"}, 0,
                 "/dev/hidraw0 0547:3003 application KVBR2 11112222\n"},
        // Our vendor ID with a product ID that is not ours, and our
        // application's product ID under a vendor that is not ours.
        ListCase{"DevicesThatAreNotOursBeside", {}, {"--foreign", "0547:5003", "--foreign", "1101:3003"}, 0,
                 "/dev/hidraw1 0547:3003 application KVBR2 11112222\n"},
        ListCase{"TwoControllers", {}, {"--controllers", "2"}, 0,
                 "/dev/hidraw1 0547:3003 application KVBR2 11112222\n"
                 "/dev/hidraw3 0547:3003 application KVBR2 11112223\n"}),
    [](const ::testing::TestParamInfo<ListCase> &info) { return info.param.name; });

// ---- choosing a controller ---------------------------------------------------

struct ChoiceCase {
    const char *name;
    const char *device;
    const char *id;  // of the controller that answered
};

void PrintTo(const ChoiceCase &c, std::ostream *os) { *os << c.name; }

class DeviceChoice : public UsbPathTest, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(DeviceChoice, AnswersFromTheChosenController)
{
    const Outcome run = cli({"--device", GetParam().device, "info", "--json"}, {"--controllers", "2"});
    ASSERT_EQ(run.status, 0) << run.err;
    const QJsonObject info = QJsonDocument::fromJson(QByteArray::fromStdString(run.out)).object();
    EXPECT_EQ(info["id"].toString().toStdString(), GetParam().id) << run.out;
}

INSTANTIATE_TEST_SUITE_P(
    Usb, DeviceChoice,
    ::testing::Values(ChoiceCase{"ByVendorNode", "/dev/hidraw3", "11112223"},
                      ChoiceCase{"ByItsDigitizerNode", "/dev/hidraw2", "11112223"},
                      ChoiceCase{"ByIdOfTheFirst", "11112222", "11112222"},
                      ChoiceCase{"ByIdOfTheSecond", "11112223", "11112223"}),
    [](const ::testing::TestParamInfo<ChoiceCase> &info) { return info.param.name; });

TEST_F(UsbPathTest, ADeviceWithOurVendorIdThatIsNotOursIsNeverOpened)
{
    const Outcome run = cli({"info"}, {"--controllers", "0", "--foreign", "0547:5003"});
    EXPECT_EQ(run.status, 3) << run.err;
    EXPECT_NE(run.err.find("no controller found"), std::string::npos) << run.err;
}

// Caught while it leaves: sysfs still lists both of its interfaces, the
// vendor collection's node has gone. One controller that is not there, not
// two, and no access problem.
TEST_F(UsbPathTest, AControllerWhoseNodeHasGoneIsNotThere)
{
    const Outcome info = cli({"info"}, {"--vendor-node-gone"});
    EXPECT_EQ(info.status, 3) << info.err;
    EXPECT_NE(info.err.find("ctrltool_cli: no controller found: "), std::string::npos) << info.err;
    EXPECT_EQ(info.err.find("cannot be opened"), std::string::npos) << info.err;
    const Outcome listed = cli({"list"}, {"--vendor-node-gone"});
    EXPECT_EQ(listed.out, "/dev/hidraw0 0547:3003 application - -\n") << "the digitizer is all that is left";
}

TEST_F(UsbPathTest, SeveralControllersAndNoChoiceIsRefusedWithTheirNodes)
{
    const Outcome run = cli({"info"}, {"--controllers", "2"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("/dev/hidraw1 0547:3003"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("/dev/hidraw3 0547:3003"), std::string::npos) << run.err;
    EXPECT_TRUE(requests().empty()) << "a controller was asked";
}

// ---- the lock named after the port ------------------------------------------

struct LockCase {
    const char *name;
    const char *mode;
};

void PrintTo(const LockCase &c, std::ostream *os) { *os << c.name; }

class PortLock : public UsbPathTest, public ::testing::WithParamInterface<LockCase> {};

// Whatever identity and node the controller shows, the lock is the port's:
// held by another program, the controller is busy in every mode.
TEST_P(PortLock, IsTheOneOfTheUsbPortInEveryMode)
{
    describe({std::string("SIM_MODE=") + GetParam().mode});
    {
        HeldLock other(portLock());
        ASSERT_TRUE(other.taken());
        const Outcome refused = cli({"--no-wait", "info"});
        EXPECT_EQ(refused.status, 4) << refused.err;
        EXPECT_NE(refused.err.find("busy"), std::string::npos) << refused.err;
        EXPECT_TRUE(requests().empty()) << "the busy controller was asked";
        const Outcome listed = cli({"list"});
        EXPECT_NE(listed.out.find("/dev/hidraw1 "), std::string::npos) << listed.out;
        EXPECT_NE(listed.out.find(" busy"), std::string::npos) << listed.out;
    }
    const Outcome freed = cli({"--no-wait", "info", "--json"});
    EXPECT_EQ(freed.status, 0) << freed.err;
}

INSTANTIATE_TEST_SUITE_P(Usb, PortLock,
                         ::testing::Values(LockCase{"Application", "application"},
                                           LockCase{"Loader", "loader"},
                                           LockCase{"FixedLoader", "loaderfixed"}),
                         [](const ::testing::TestParamInfo<LockCase> &info) { return info.param.name; });

TEST_F(UsbPathTest, TwoProgramsOnOneControllerTakeTurns)
{
    describe({"SIM_LATENCY_US=3000"});
    // The frame takes 184 transfers; the second program comes once the
    // first holds the controller.
    const Outcome run = script(QString("{ \"$CLI\" frame raw > raw.csv; echo frame $? >> order; } &\n"
                                       "i=0; while flock -n %1 true && [ $i -lt 500 ]; do i=$((i+1)); sleep 0.01; done\n"
                                       "\"$CLI\" info > info.txt 2> info.err; echo info $? >> order\n"
                                       "wait\n")
                                   .arg(QString::fromStdString(portLock())));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readFile("order").toStdString(), "frame 0\ninfo 0\n");
    EXPECT_NE(readFile("info.err").toStdString().find("another program is using the controller; waiting"),
              std::string::npos)
        << readFile("info.err").toStdString();
    EXPECT_TRUE(readFile("info.txt").startsWith("product: KVBR2\n")) << readFile("info.txt").toStdString();
    EXPECT_EQ(readFile("raw.csv").count('\n'), 80);
}

// ---- firmware update -----------------------------------------------------------

TEST_F(UsbPathTest, UpdateFromAFileProgramsThroughTheLoaderOnAnotherNode)
{
    describe({"SIM_LATENCY_US=500"});
    writeFile("KVBR2-1.6.bin", firmwareImage());
    // While the loader takes the image, a second program finds the loader
    // on its own node, and busy: the lock stayed the port's.
    const Outcome run = script("\"$CLI\" update --file KVBR2-1.6.bin > update.out 2> update.err &\n"
                           "until grep -q 'writing 64' update.err; do sleep 0.02; done\n"
                           "\"$CLI\" list > during.txt\n"
                           "wait $!; echo $? > update.status\n"
                           "\"$CLI\" info --json\n");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readFile("update.status"), "0\n") << readFile("update.err").toStdString();
    EXPECT_EQ(readFile("update.out"), "firmware 1.5 -> 1.6\n");
    // The kernel gives the loader the lowest node number free: one its
    // application had.
    EXPECT_EQ(readFile("during.txt").toStdString(), "/dev/hidraw1 0547:5002 loader busy\n");
    const QJsonObject after = QJsonDocument::fromJson(QByteArray::fromStdString(run.out)).object();
    EXPECT_EQ(after["firmware"].toString(), "1.6") << run.out;
    EXPECT_EQ(after["mode"].toString(), "application") << run.out;

    // The loader got the firmware without its trailer, 60 bytes a block.
    QByteArray written;
    for (const QByteArray &report : requests()) {
        if (report.size() == 64 && report[1] == 0x0C)
            written += report.mid(4, 60);
    }
    const QByteArray image = firmwareImage();
    EXPECT_EQ(written.left(image.size() - 32), image.left(image.size() - 32));
}

// The simulator's own command line: help asked for is an answer; a mistake
// says what was wrong before the usage.
TEST_F(UsbPathTest, TheSimulatorsCommandLineSaysWhatWasWrong)
{
    struct Case {
        QStringList arguments;
        int status;
        const char *firstLine;  // of stdout for the help, else of stderr
    };
    const Case cases[] = {
        {{"--help"}, 0, "usage: ctrltool_usbsim"},
        {{"--controllers", "2", "-h"}, 0, "usage: ctrltool_usbsim"},
        {{"--speed", "3", "--", "true"}, 2, "ctrltool_usbsim: unknown option --speed"},
        {{"--controllers", "99", "--", "true"}, 2, "ctrltool_usbsim: bad value for --controllers: 99"},
        {{"--bus"}, 2, "ctrltool_usbsim: --bus needs a value"},
        {{"--controllers", "2"}, 2, "ctrltool_usbsim: no command after --"},
    };
    for (const Case &c : cases) {
        const Outcome run = finish(start(CTRLTOOL_USBSIM, c.arguments));
        const std::string where = c.arguments.join(' ').toStdString();
        EXPECT_EQ(run.status, c.status) << where;
        const std::string &shown = c.status == 0 ? run.out : run.err;
        EXPECT_EQ(shown.substr(0, shown.find('\n')).rfind(c.firstLine, 0), 0u) << where << ": " << shown;
        if (c.status == 0)
            EXPECT_TRUE(run.err.empty()) << where;
        else
            EXPECT_NE(run.err.find("usage: ctrltool_usbsim"), std::string::npos) << where;
    }
}

// ---- unplugged ------------------------------------------------------------------

TEST_F(UsbPathTest, UnplugDuringAFrameEndsTheCommandAndTheReplugIsFoundAgain)
{
    // The frame takes 184 reports at 3 ms; the cable is pulled a moment
    // after the program took the controller's lock, and put back after the
    // program gave up.
    describe({"SIM_LATENCY_US=3000"});
    const Outcome run = script(QString("\"$CLI\" frame raw > raw.csv & \n"
                                       "i=0; while flock -n %1 true && [ $i -lt 500 ]; do i=$((i+1)); sleep 0.01; done\n"
                                       "sleep 0.3; kill -USR1 $PPID\n"
                                       "wait $!; echo $? > frame.status\n"
                                       "kill -USR2 $PPID; sleep 0.2\n"
                                       "\"$CLI\" list\n")
                                   .arg(QString::fromStdString(portLock())));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readFile("frame.status"), "4\n") << run.err;
    EXPECT_TRUE(readFile("raw.csv").isEmpty()) << "a part of a frame was printed";
    // Back on the node it had: the kernel reuses the lowest free number.
    EXPECT_EQ(run.out, "/dev/hidraw1 0547:3003 application KVBR2 11112222\n") << run.err;
}

TEST_F(UsbPathTest, UnplugDuringProgrammingLeavesTheLoaderForTheNextUpdate)
{
    describe({"SIM_LATENCY_US=1000"});
    writeFile("KVBR2-1.6.bin", firmwareImage());
    const Outcome run = script("\"$CLI\" update --file KVBR2-1.6.bin 2> first.err &\n"
                           "until grep -q 'writing 64' first.err; do sleep 0.02; done\n"
                           "kill -USR1 $PPID\n"
                           "wait $!; echo $? > first.status\n"
                           "kill -USR2 $PPID; sleep 0.3\n"
                           "\"$CLI\" info --json > loader.json\n"
                           "\"$CLI\" update --file KVBR2-1.6.bin 2> second.err\n",
                           {}, 60000);
    EXPECT_EQ(readFile("first.status"), "4\n") << readFile("first.err").toStdString();
    EXPECT_NE(readFile("first.err").indexOf("USB communication error. 5"), -1)
        << readFile("first.err").toStdString();
    const QJsonObject loader = QJsonDocument::fromJson(readFile("loader.json")).object();
    EXPECT_EQ(loader["mode"].toString(), "loader") << readFile("loader.json").toStdString();
    EXPECT_EQ(run.status, 0) << readFile("second.err").toStdString();
    EXPECT_NE(run.out.find("-> 1.6\n"), std::string::npos) << run.out;
}

// ---- signals and closed pipes -------------------------------------------------

// Waits (at most a generous while) until every controller is back in its
// application, and leaves their `info --all --json` in info.json.
const char *const kAwaitApplications =
    "i=0\n"
    "until \"$CLI\" info --all --json > info.json 2> info.err &&"
    " [ $(grep -o '\"mode\":\"application\"' info.json | wc -l) -eq $n ] || [ $i -ge 150 ];"
    " do i=$((i+1)); sleep 0.2; done\n";

struct StopCase {
    const char *name;
    const char *signal;
};

void PrintTo(const StopCase &c, std::ostream *os) { *os << c.name; }

class SignalDuringUpdate : public UsbPathTest, public ::testing::WithParamInterface<StopCase> {
protected:
    // The firmware of each controller info.json lists.
    std::vector<std::string> firmwareRead() const
    {
        std::vector<std::string> versions;
        for (const QJsonValue &controller : QJsonDocument::fromJson(readFile("info.json")).array())
            versions.push_back(controller["mode"].toString().toStdString() + " " +
                               controller["firmware"].toString().toStdString());
        return versions;
    }
};

// A closed terminal ends the command as Ctrl-C does: the programming runs
// to its end, the controller restarts with the new firmware, and the
// command says it was interrupted.
TEST_P(SignalDuringUpdate, NeverCutsTheProgramming)
{
    describe({"SIM_LATENCY_US=1000"});
    writeFile("KVBR2-1.6.bin", firmwareImage());
    script(QString("n=1\n"
                                       // A script's background job starts with SIGQUIT
                                       // ignored; a terminal's does not.
                                       "env --default-signal \"$CLI\" update --file KVBR2-1.6.bin 2> update.err &\n"
                                       "until grep -q 'writing [0-9]' update.err; do sleep 0.02; done\n"
                                       "kill -%1 $!; wait $!; echo $? > update.status\n")
                                   .arg(GetParam().signal) +
                                   kAwaitApplications,
                               {}, 90000);
    EXPECT_EQ(readFile("update.status"), "4\n") << readFile("update.err").toStdString();
    EXPECT_NE(readFile("update.err").indexOf("interrupted by a signal"), -1)
        << readFile("update.err").toStdString();
    EXPECT_EQ(firmwareRead(), std::vector<std::string>{"application 1.6"})
        << readFile("info.json").toStdString() << readFile("update.err").toStdString();
}

INSTANTIATE_TEST_SUITE_P(Usb, SignalDuringUpdate,
                         ::testing::Values(StopCase{"Hangup", "HUP"}, StopCase{"Quit", "QUIT"},
                                           StopCase{"Terminate", "TERM"}),
                         [](const ::testing::TestParamInfo<StopCase> &info) { return info.param.name; });

// `update 2>&1 | head -n 1`: the reader is gone after the first line, and
// every later progress line fails to be written. The programming goes on to
// its end all the same.
TEST_F(UsbPathTest, AClosedOutputNeverCutsAnUpdate)
{
    describe({"SIM_LATENCY_US=1000"});
    writeFile("KVBR2-1.6.bin", firmwareImage());
    script(QString("n=1\n"
                                       // As from a terminal: SIGPIPE not ignored.
                                       "{ env --default-signal \"$CLI\" update --file KVBR2-1.6.bin;"
                                       " echo $? > update.status; } 2>&1"
                                       " | head -n 1 > first.line\n") +
                                   kAwaitApplications,
                               {}, 90000);
    EXPECT_FALSE(readFile("first.line").isEmpty());
    EXPECT_EQ(readFile("update.status"), "0\n");
    const QJsonArray controllers = QJsonDocument::fromJson(readFile("info.json")).array();
    ASSERT_EQ(controllers.size(), 1) << readFile("info.json").toStdString();
    EXPECT_EQ(controllers[0]["firmware"].toString(), "1.6") << readFile("info.json").toStdString();
}

class SignalDuringUpdateAll : public SignalDuringUpdate {
protected:
    // Starts `update --all` on two controllers and returns once both runs
    // are writing the image; $all is its process.
    static QString startedOnBoth()
    {
        return "n=2\n"
               // As from a terminal: SIGPIPE not ignored.
               "env --default-signal \"$CLI\" update --all --file KVBR2-1.6.bin > table.txt 2> all.err &"
               " all=$!\n"
               "until grep -q '^11112222: update: writing [0-9]' all.err &&"
               " grep -q '^11112223: update: writing [0-9]' all.err; do sleep 0.02; done\n";
    }
};

// A `kill` of the one process a script knows reaches every run: each ends
// after its programming, and the table says so.
TEST_F(SignalDuringUpdateAll, ASignalReachesEveryRunAndTheTableSaysWhatEachDid)
{
    describe({"SIM_LATENCY_US=1000"});
    writeFile("KVBR2-1.6.bin", firmwareImage());
    script(startedOnBoth() + "kill -TERM $all; wait $all; echo $? > all.status\n" +
                                   kAwaitApplications,
                               {"--controllers", "2"}, 120000);
    const std::string err = readFile("all.err").toStdString();
    EXPECT_EQ(readFile("all.status"), "4\n") << err;
    for (const char *id : {"11112222", "11112223"})
        EXPECT_NE(err.find(std::string(id) + ": ctrltool_cli: interrupted by a signal"), std::string::npos)
            << "the run of " << id << " did not hear the signal\n" << err;
    const QList<QByteArray> table = readFile("table.txt").trimmed().split('\n');
    ASSERT_EQ(table.size(), 2) << readFile("table.txt").toStdString();
    for (const QByteArray &line : table)
        EXPECT_NE(line.indexOf("  programmed, not back (status 4): interrupted by a signal"), -1)
            << line.toStdString();
    EXPECT_EQ(firmwareRead(), (std::vector<std::string>{"application 1.6", "application 1.6"}))
        << readFile("info.json").toStdString();
}

// The parent killed outright: its runs lose the pipe their lines went to,
// and go on programming to the end.
TEST_F(SignalDuringUpdateAll, EveryRunOutlivesAKilledParent)
{
    describe({"SIM_LATENCY_US=1000"});
    writeFile("KVBR2-1.6.bin", firmwareImage());
    script(startedOnBoth() + "kill -KILL $all\n" + kAwaitApplications,
                               {"--controllers", "2"}, 120000);
    EXPECT_EQ(firmwareRead(), (std::vector<std::string>{"application 1.6", "application 1.6"}))
        << readFile("info.json").toStdString() << readFile("all.err").toStdString();
}

// ---- access ---------------------------------------------------------------------

TEST_F(UsbPathTest, ANodeTheUserMayNotOpenGivesTheAccessHint)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "runs the program as another user: needs root";
    const Outcome run = underUsbsim({"--node-mode", "0600"}, {"runuser", "-u", "nobody", "--", CTRLTOOL_CLI, "info"});
    EXPECT_EQ(run.status, 3) << run.err;
    EXPECT_NE(run.err.find("controller found at /dev/hidraw1 but it cannot be opened: Permission denied"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("udev rule"), std::string::npos) << run.err;
}

// ---- a recording of the real path --------------------------------------------------

TEST_F(UsbPathTest, ARecordingOfTheRealPathReplaysWithoutIt)
{
    const Outcome recorded = cli({"--record", path("session.rec"), "info"});
    ASSERT_EQ(recorded.status, 0) << recorded.err;
    const QByteArray recording = readFile("session.rec");
    EXPECT_NE(recording.indexOf("\"path\":\"/dev/hidraw1\""), -1) << recording.toStdString();
    EXPECT_NE(recording.indexOf("\"usage_page\":\"FF00\""), -1) << recording.toStdString();

    // No testbed now: only the recording answers.
    const Outcome replayed = finish(start(CTRLTOOL_CLI, {"--replay", path("session.rec"), "info"}));
    EXPECT_EQ(replayed.status, 0) << replayed.err;
    EXPECT_EQ(replayed.out, recorded.out);
}

// ---- the window programs ------------------------------------------------------

class WindowProgram : public UsbPathTest, public ::testing::WithParamInterface<const char *> {};

// A window program that finds the controller writes its start-up log with
// the frames it read through hidraw.
TEST_P(WindowProgram, FindsTheControllerAndLogsItsFrames)
{
    // One copy runs per desktop: a copy another test runs on this machine
    // makes ours end at once, without a log. Wait for it to go.
    // The log is whole once it holds the header and two frames of 80 lines.
    QByteArray log;
    auto whole = [&log] { return log.count('\n') > 160; };
    for (int attempt = 0; attempt < 30 && log.isEmpty(); ++attempt) {
        QProcess *run = start(CTRLTOOL_USBSIM, {"--bus", QString::number(bus()), "--", GetParam()});
        for (int i = 0; i < 150 && !whole(); ++i) {
            if (run->waitForFinished(100))
                break;
            log = readFile("VeC.log");
        }
        if (run->state() != QProcess::NotRunning) {
            run->terminate();
            ASSERT_TRUE(run->waitForFinished(10000)) << "the program did not end on SIGTERM";
        }
        if (log.isEmpty())
            QThread::msleep(1000);
    }
    // The electrode counts of a KVB, then its frames.
    EXPECT_TRUE(log.startsWith(" 142  80")) << log.left(200).toStdString();
    EXPECT_TRUE(whole()) << log.count('\n') << " lines";
}

INSTANTIATE_TEST_SUITE_P(Usb, WindowProgram, ::testing::Values(CTRLTOOL, CTRLTOOL_LEGACY),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                             return std::string(info.index == 0 ? "Main" : "Legacy");
                         });

} // namespace
