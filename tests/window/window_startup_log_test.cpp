// The frame log either program's window writes when it starts with a
// controller attached.
#include "tests/support/WindowTest.h"

#include "link/ControllerState.h"
#include "sim/SimBackend.h"

#include <QDir>
#include <QFile>

#include <cstdio>
#include <ostream>
#include <string>

namespace {

std::string field(int value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%4d", value);
    return text;
}

// The log as the simulated controller's frame patterns make it: the signal
// frame at TX t, RX r is (7t + 3r + 40) mod 256, the threshold frame at
// t = 1..T, r = 1..N is ((t + 2r) mod 26) - 3.
std::string expectedLog(const SimElectrodes &e)
{
    std::string log = field(e.tx) + field(e.rx) + "\n";
    for (int r = 0; r < e.rx; ++r) {
        for (int t = 0; t < e.tx; ++t)
            log += field((7 * t + 3 * r + 40) % 256);
        log += "\n";
    }
    log += "\n";
    for (int r = 1; r <= e.rxR; ++r) {
        for (int t = 1; t <= e.tx; ++t)
            log += field((t + 2 * r) % 26 - 3);
        log += "\n";
    }
    log += "\n";
    return log;
}

std::string writtenLog(const QString &path)
{
    QFile log(path);
    EXPECT_TRUE(log.open(QIODevice::ReadOnly)) << path.toStdString();
    return log.readAll().toStdString();
}

class StartupLogLayout : public WindowTest, public ::testing::WithParamInterface<StartupLogCase> {};

TEST_P(StartupLogLayout, MatchesTheControllersFramesByteForByte)
{
    const StartupLogCase &p = GetParam();
    SimConfig config = knownController();
    config.product = p.product;
    openWindow(config);
    EXPECT_EQ(writtenLog(workPath("VeC.log")), expectedLog(p.electrodes));
}

INSTANTIATE_TEST_SUITE_P(MainDialog, StartupLogLayout, ::testing::ValuesIn(expected().startupLogs),
                         CaseName());

TEST_F(WindowTest, ThresholdCellsAreZeroedOnceWritten)
{
    openWindow();
    // The frame read by the log is the threshold frame; every cell it
    // showed is cleared, so a later view does not mistake it for fresh data.
    const SimElectrodes e = expected().worldElectrodes;
    const int groupSize = e.rxR + 2;
    for (int t = 1; t <= e.tx; ++t)
        for (int r = 1; r <= e.rxR; ++r)
            ASSERT_EQ(record().rawFrame[t * groupSize + r], 0) << t << "," << r;
}

TEST_F(WindowTest, AnUnwritableLogChangesNothingElse)
{
    // A directory in the log's place cannot be opened as a file, even by root.
    ASSERT_TRUE(QDir(workPath("")).mkdir("VeC.log"));
    simController().clearTransferLog();
    MainDialog &w = openWindow();
    EXPECT_TRUE(record().connected);
    EXPECT_EQ(text("label_ID"), testControllerId());
    EXPECT_TRUE(sent(kCmdReadSignal).empty());
    EXPECT_TRUE(sent(kCmdReadFrame).empty());
    w.show();
    EXPECT_TRUE(w.isVisible());
}

TEST_F(WindowTest, StartupLogTruncatesAnEarlierLog)
{
    writeWorkFile("VeC.log", QByteArray(50000, 'x'));
    openWindow();
    EXPECT_EQ(writtenLog(workPath("VeC.log")), expectedLog(expected().worldElectrodes));
}

} // namespace
