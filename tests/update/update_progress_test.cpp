// What an installer sees while the firmware is written: the stages in the
// order they run and a share of the whole that only moves forward.
#include "app/UpdateProgress.h"
#include "link/ControllerState.h"
#include "sharing/ControllerThread.h"
#include "link/FirmwareProgramming.h"
#include "link/StatusCommands.h"
#include "sim/SimBackend.h"
#include "tests/support/TestSupport.h"
#include "tests/update/ServerEnvironment.h"
#include "tests/update/FirmwareServer.h"
#include "update/ReplyScanner.h"
#include "update/UpdateThread.h"

#include <QCoreApplication>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Stage numbers as progress() reports them. The tests below expect the ProgrammingStage order
// Restart, Download, Write, ReadBack, Copy to be the order in which an update runs.
constexpr int kRestart = static_cast<int>(ProgrammingStage::Restart);
constexpr int kDownload = static_cast<int>(ProgrammingStage::Download);
constexpr int kWrite = static_cast<int>(ProgrammingStage::Write);
constexpr int kReadBack = static_cast<int>(ProgrammingStage::ReadBack);
constexpr int kCopy = static_cast<int>(ProgrammingStage::Copy);

struct Report {
    int stage;
    int done;
    int total;
};

class ProgrammingProgressTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetReplyScanner();
        testServer().setStalling(false);
        testServer().setStatus(200);
        // 7000 pattern bytes with a trailer, sent as image text in the data field.
        // TheServersImageIsWhatTheControllerStores compares the controller's store against the
        // same pattern.
        testServer().setReply("FIRMWARE", "{\"data\":\"" +
                                              imageText(imageWithTrailer(patternBytes(7000))) +
                                              "\"}");
    }

    // Runs a whole update the way the window does and keeps every report.
    std::vector<Report> update(const SimConfig &config)
    {
        resetWorld(config);
        // runAndWait blocks until ReadStatus has run on the controller thread, so the update
        // starts from freshly read controller state.
        ControllerThread::instance().runAndWait([] { ReadStatus(); });
        std::vector<Report> reports;
        UpdateThread thread;
        // Connected without a context object, the lambda runs in the emitting thread, so reports
        // are appended as the worker sends them. join at 583 ensures the vector is read only after
        // that thread has ended.
        QObject::connect(&thread, &UpdateThread::progress,
                         [&reports](int stage, int done, int total) {
                             reports.push_back({stage, done, total});
                         });
        thread.start();
        thread.join();
        // Delivers events queued to this thread by the finished worker before the outcome is read.
        QCoreApplication::processEvents();
        outcome = thread.outcome().status;
        return reports;
    }

    int outcome = 0;
    // Members are built before SetUp runs, so these settings hold for every update in the test and
    // end with the fixture.
    ServerSettingsScope scope_{std::map<std::string, std::string>{
        {"FW_SERVER_HOST", testServer().host()}, {"FW_SERVER_CA_FILE", testServer().caFile()}}};
};

// Collapses runs of one stage into a single entry, so {Write, Write, ReadBack} becomes {Write,
// ReadBack}. A stage reported again after another would appear twice, which the order checks would
// catch.
std::vector<int> stagesIn(const std::vector<Report> &reports)
{
    std::vector<int> stages;
    for (const Report &r : reports)
        if (stages.empty() || stages.back() != r.stage)
            stages.push_back(r.stage);
    return stages;
}

TEST_F(ProgrammingProgressTest, EveryStageIsToldInTheOrderItRuns)
{
    const std::vector<Report> reports = update(SimConfig{});
    ASSERT_EQ(outcome, StatusUpdated);
    EXPECT_EQ(stagesIn(reports), (std::vector<int>{kRestart, kDownload, kWrite, kReadBack, kCopy}));
    // Writing and reading back end with all of their transfers told.
    for (const int stage : {kWrite, kReadBack}) {
        const Report *last = nullptr;
        int told = 0;
        for (const Report &r : reports) {
            if (r.stage != stage)
                continue;
            if (last) {
                EXPECT_GE(r.done, last->done);
            }
            last = &r;
            ++told;
        }
        ASSERT_NE(last, nullptr) << stage;
        EXPECT_EQ(last->done, last->total) << stage;
        EXPECT_GT(told, 2) << "a stage of thousands of transfers moves more than once";
    }
}

TEST_F(ProgrammingProgressTest, TheServersImageIsWhatTheControllerStores)
{
    update(SimConfig{});
    ASSERT_EQ(outcome, StatusUpdated);
    const auto firmware = patternBytes(7000);
    // firmwareLength counts the firmware without its trailer: 7000, not the size served.
    EXPECT_EQ(ControllerState::instance().firmwareLength, 7000);
    const auto stored = simController().storedImage();
    // The store may hold more than the firmware, so only its first 7000 bytes are compared.
    ASSERT_GE(stored.size(), firmware.size());
    EXPECT_TRUE(std::equal(firmware.begin(), firmware.end(), stored.begin()));
}

TEST_F(ProgrammingProgressTest, AControllerAlreadyInItsLoaderSkipsTheRestart)
{
    SimConfig config;
    config.mode = SimMode::Loader;
    const std::vector<Report> reports = update(config);
    ASSERT_EQ(outcome, StatusUpdated);
    // Already in its loader, the controller needs no Restart, so the reports begin at Download.
    EXPECT_EQ(stagesIn(reports), (std::vector<int>{kDownload, kWrite, kReadBack, kCopy}));
}

TEST_F(ProgrammingProgressTest, AFailedStageIsTheLastOneTold)
{
    SimConfig config;
    config.stayInApplication = true;  // the loader never appears
    const std::vector<Report> reports = update(config);
    EXPECT_EQ(outcome, StatusUsbError);
    // Only Restart is reported: the failure ends the update before Download, with StatusUsbError
    // as the outcome.
    EXPECT_EQ(stagesIn(reports), (std::vector<int>{kRestart}));
}

TEST(UpdateShare, MovesForwardThroughTheStagesAndStopsShortByTimeAlone)
{
    // Each stage begins where the one before ended.
    EXPECT_EQ(updateShare(kRestart, 0, 0), 0);
    EXPECT_EQ(updateShare(kDownload, 0, 0), updateShare(kRestart, 1, 0));
    EXPECT_EQ(updateShare(kWrite, 0, 0), updateShare(kDownload, 1, 0));
    EXPECT_EQ(updateShare(kReadBack, 0, 0), updateShare(kWrite, 1, 0));
    EXPECT_EQ(updateShare(kCopy, 0, 0), updateShare(kReadBack, 1, 0));
    // The whole bar spans 0 to 1000, and Copy with done at 1 reaches its end.
    EXPECT_EQ(updateShare(kCopy, 1, 0), 1000);
    // A waiting stage creeps on by time but never reaches the next one.
    EXPECT_GT(updateShare(kRestart, 0, 1000), updateShare(kRestart, 0, 0));
    EXPECT_LT(updateShare(kRestart, 0, 3600000), updateShare(kDownload, 0, 0));
    // Reports beyond the clock win; the clock wins over a late report.
    EXPECT_EQ(updateShare(kWrite, 0.5, 0), (updateShare(kWrite, 0, 0) + updateShare(kWrite, 1, 0)) / 2);
    // The third argument is elapsed milliseconds. The same report 3000 ms later stands higher, so
    // time lifts a share above what done alone gives.
    EXPECT_GT(updateShare(kWrite, 0.1, 3000), updateShare(kWrite, 0.1, 0));
    // Nonsense stays inside the bar.
    EXPECT_EQ(updateShare(-1, 0.5, 0), 0);
    EXPECT_EQ(updateShare(99, 0.5, 0), 0);
    EXPECT_EQ(updateShare(kCopy, 7.0, 0), 1000);
}

TEST(UpdateProgressBar, TakesTheButtonsPlaceNamingTheStageAndGivesItBack)
{
    // The page is shown because isVisible() is false for any widget whose parent is hidden, and
    // the checks below compare the bar's visibility with the button's.
    QWidget page;
    auto *button = new QPushButton(QStringLiteral("Download Firmware"), &page);
    button->setGeometry(40, 16, 211, 23);
    page.show();
    // progress holds the button by reference. It is declared after page and so is destroyed before
    // it, while the button still exists.
    UpdateProgress progress(*button);

    progress.start();
    EXPECT_TRUE(progress.bar()->isVisible());
    EXPECT_FALSE(button->isVisible());
    EXPECT_EQ(progress.bar()->geometry(), button->geometry());

    // 1024 of 2048 is half of Write. The text shows the stage name and the bar's value divided by
    // 10 as a whole percent.
    progress.report(kWrite, 1024, 2048);
    EXPECT_EQ(progress.bar()->text().toStdString(), "Writing " +
                                                        std::to_string(progress.bar()->value() / 10) +
                                                        "%");
    const int writing = progress.bar()->value();
    progress.report(kReadBack, 0, 1920);
    EXPECT_TRUE(progress.bar()->text().startsWith(QStringLiteral("Reading back")));
    // ReadBack at 0 begins where Write ends, so the value cannot fall below the Write reading.
    EXPECT_GE(progress.bar()->value(), writing);

    progress.finish();
    EXPECT_FALSE(progress.bar()->isVisible());
    EXPECT_TRUE(button->isVisible());
}

// Reports that would pull the bar back: it holds where it was until the
// update has truly gone further.
struct BackwardCase {
    const char *name;
    std::vector<Report> reports;
};

void PrintTo(const BackwardCase &c, std::ostream *out) { *out << c.name; }

class UpdateProgressBarBackwards : public ::testing::TestWithParam<BackwardCase> {};

TEST_P(UpdateProgressBarBackwards, NeverMovesBack)
{
    QWidget page;
    auto *button = new QPushButton(QStringLiteral("Download Firmware"), &page);
    UpdateProgress progress(*button);
    progress.start();
    int highest = 0;
    for (const Report &r : GetParam().reports) {
        progress.report(r.stage, r.done, r.total);
        EXPECT_GE(progress.bar()->value(), highest)
            << "after stage " << r.stage << ", " << r.done << " of " << r.total;
        highest = std::max(highest, progress.bar()->value());
    }
    // Each case reports progress beyond the start, so the bar must have risen above 0.
    EXPECT_GT(highest, 0);
}

// Each second report would on its own place the bar lower: 100 after 1800 of 2048 in Write,
// Restart after ReadBack, and 0 of 0 after a complete Write.
INSTANTIATE_TEST_SUITE_P(
    UpdateProgress, UpdateProgressBarBackwards,
    ::testing::Values(
        BackwardCase{"FewerTransfersDone", {{kWrite, 1800, 2048}, {kWrite, 100, 2048}}},
        BackwardCase{"EarlierStageToldAgain", {{kReadBack, 1500, 1920}, {kRestart, 0, 0}}},
        BackwardCase{"NothingToldOfTheTotal", {{kWrite, 2048, 2048}, {kWrite, 0, 0}}}),
    [](const ::testing::TestParamInfo<BackwardCase> &info) {
        return std::string(info.param.name);
    });

} // namespace
