#include "tests/app/AppTestSupport.h"

#include "app/StartupLog.h"
#include "link/ControllerState.h"

#include <QDir>
#include <QFile>

#include <cstdio>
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
std::string expectedLog(int tx, int rx, int rxR)
{
    std::string log = field(tx) + field(rx) + "\n";
    for (int r = 0; r < rx; ++r) {
        for (int t = 0; t < tx; ++t)
            log += field((7 * t + 3 * r + 40) % 256);
        log += "\n";
    }
    log += "\n";
    for (int r = 1; r <= rxR; ++r) {
        for (int t = 1; t <= tx; ++t)
            log += field((t + 2 * r) % 26 - 3);
        log += "\n";
    }
    log += "\n";
    return log;
}

struct ProductCase {
    SimProduct product;
    int tx;
    int rx;
    int rxR;
};

class StartupLogLayout : public AppTest, public ::testing::WithParamInterface<ProductCase> {};

TEST_P(StartupLogLayout, MatchesTheControllersFramesByteForByte)
{
    const ProductCase &p = GetParam();
    SimConfig config;
    config.product = p.product;
    startWorld(config);
    openWindow();

    QFile log(workPath("VeC.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray written = log.readAll();
    const std::string expected = expectedLog(p.tx, p.rx, p.rxR);
    EXPECT_EQ(written.toStdString(), expected);
}

INSTANTIATE_TEST_SUITE_P(MainDialog, StartupLogLayout,
                         ::testing::Values(ProductCase{SimProduct::KVM, 24, 48, 48},
                                           ProductCase{SimProduct::KVB, 142, 80, 80}),
                         [](const auto &info) { return std::to_string(info.param.tx); });

TEST_F(AppTest, ThresholdCellsAreZeroedOnceWritten)
{
    ControllerState &state = ControllerState::instance();
    openWindow();
    // The frame read by the log is the threshold frame; every cell it
    // showed is cleared, so a later view does not mistake it for fresh data.
    for (int t = 1; t <= 24; ++t)
        for (int r = 1; r <= 48; ++r)
            ASSERT_EQ(state.rawFrame[t * 50 + r], 0) << t << "," << r;
}

TEST_F(AppTest, AnUnwritableLogChangesNothingElse)
{
    // A directory in the log's place cannot be opened as a file, even by root.
    ASSERT_TRUE(QDir(workPath("")).mkdir("VeC.log"));
    simController().clearTransferLog();
    MainDialog &w = openWindow();
    EXPECT_TRUE(ControllerState::instance().connected);
    EXPECT_EQ(text("label_ID"), "12345678");
    EXPECT_TRUE(sent(kCmdReadSignal).empty());
    EXPECT_TRUE(sent(kCmdReadFrame).empty());
    w.show();
    EXPECT_TRUE(w.isVisible());
}

TEST_F(AppTest, StartupLogTruncatesAnEarlierLog)
{
    {
        QFile old(workPath("VeC.log"));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(50000, 'x'));
    }
    openWindow();
    QFile log(workPath("VeC.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(log.readAll().toStdString(), expectedLog(24, 48, 48));
}

}  // namespace
