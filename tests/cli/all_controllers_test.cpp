// ctrltool_cli_sim with --all on a bench of four simulated controllers, as a
// production line programs a tray: every controller at once, one of them
// going wrong in the middle.
#include "sharing/ControllerLock.h"
#include "transport/ControllerLockName.h"
#include "tests/cli/CliProgram.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

namespace {

class AllControllers : public CliProgramTest {
protected:
    AllControllers() : CliProgramTest(CTRLTOOL_CLI_SIM) {}

    // The four IDs of this test program's own bench.
    std::vector<std::string> ids() const
    {
        const long first = 60000000 + long(::getpid() % 1000000) * 4;
        std::vector<std::string> result;
        for (int k = 0; k < 4; ++k)
            result.push_back(std::to_string(first + k));
        return result;
    }

    void describeBench(const std::vector<std::string> &more) const
    {
        std::vector<std::string> lines{"SIM_CONTROLLERS=4", "SIM_PRODUCT=KVB", "SIM_FIRMWARE=1.5",
                                       "SIM_NEXT_FIRMWARE=1.6", "SIM_ID=" + ids()[0]};
        lines.insert(lines.end(), more.begin(), more.end());
        describeController(lines);
    }

    static std::vector<std::string> lines(const std::string &text)
    {
        std::vector<std::string> result;
        std::istringstream stream(text);
        for (std::string line; std::getline(stream, line);)
            result.push_back(line);
        return result;
    }

    // Every progress line starts with one of the bench's IDs, and nothing
    // is left of a line cut into another: each prefix stands once, at the
    // start.
    void expectWholePrefixedLines(const std::string &err) const
    {
        const std::vector<std::string> bench = ids();
        const std::set<std::string> known(bench.begin(), bench.end());
        const std::regex prefixed("^([0-9]{8}): [^\\n]*$");
        const std::regex anyPrefix("[0-9]{8}: ");
        for (const std::string &line : lines(err)) {
            std::smatch match;
            ASSERT_TRUE(std::regex_match(line, match, prefixed)) << "line: " << line;
            EXPECT_TRUE(known.count(match[1].str())) << "line: " << line;
            const std::string rest = line.substr(10);
            EXPECT_FALSE(std::regex_search(rest, anyPrefix)) << "lines cut into each other: " << line;
        }
    }

    // "KVBR2-1.6.bin": the image every other test of the program uses,
    // 9,000 bytes and the placeholder marker's trailer.
    void writeImage() const
    {
        QByteArray firmware;
        for (int i = 0; i < 9000; ++i)
            firmware += static_cast<char>((i * 31 + i / 256) & 0xFF);
        QByteArray image = firmware + QByteArray::fromHex("5A7590ABC6E1FC17324D68839EB9D4EF");
        QByteArray checksum(16, '\0');
        for (int k = 0; k < image.size(); ++k)
            checksum[k % 16] = char(checksum[k % 16] ^ image[k]);
        writeWorkFile("KVBR2-1.6.bin", image + checksum);
    }

    // Each controller's path, by the ID list tells.
    std::map<std::string, std::string> pathsById() const
    {
        const Result listed = run({"list", "--json"});
        EXPECT_EQ(listed.status, 0) << listed.err;
        std::map<std::string, std::string> pathOf;
        for (const QJsonValue &entry :
             QJsonDocument::fromJson(QByteArray::fromStdString(listed.out)).array())
            pathOf[entry["id"].toString().toStdString()] = entry["path"].toString().toStdString();
        return pathOf;
    }
};

// Another program on one controller of the bench: this test, holding the
// lock every run takes.
class HeldController {
public:
    explicit HeldController(const std::string &id)
    {
        ControllerLock::setControllerPrivate(false);
        lock_.setPath(systemLockFile("sim-" + id));
        EXPECT_EQ(lock_.tryTake(), ControllerLock::Outcome::Taken);
    }
    ~HeldController()
    {
        lock_.release();
        ControllerLock::setControllerPrivate(true);
    }
    void release() { lock_.release(); }

private:
    ControllerLock lock_;
};

struct FaultCase {
    const char *name;
    std::vector<std::string> faults;  // ctrlsim.conf lines; the ID is filled in
    int status;
    const char *failure;  // in the faulty controller's table line
};

void PrintTo(const FaultCase &c, std::ostream *os) { *os << c.name; }

class AllControllersUpdate : public AllControllers, public ::testing::WithParamInterface<FaultCase> {};

// Every controller programmed, each with its table line and its own history
// entry; the one that goes wrong fails alone, and the status is its.
TEST_P(AllControllersUpdate, ProgramsEveryControllerAndTellsEachOutcome)
{
    const FaultCase &c = GetParam();
    const std::string faulty = ids()[2];
    std::vector<std::string> faults = c.faults;
    if (!faults.empty())
        faults.push_back("SIM_FAULTY_ID=" + faulty);
    describeBench(faults);
    writeImage();

    const Result result = run({"update", "--all", "--file", "KVBR2-1.6.bin"}, 120000);
    EXPECT_EQ(result.status, c.status) << result.err;
    expectWholePrefixedLines(result.err);

    const std::vector<std::string> table = lines(result.out);
    ASSERT_EQ(table.size(), 4u) << result.out;
    for (std::size_t k = 0; k < 4; ++k) {
        const std::string id = ids()[k];
        EXPECT_EQ(table[k].rfind(id + "  KVBR2  ", 0), 0u) << table[k];
        if (c.failure != nullptr && id == faulty)
            EXPECT_NE(table[k].find(c.failure), std::string::npos) << table[k];
        else
            EXPECT_EQ(table[k], id + "  KVBR2  1.5 -> 1.6") << result.err;
    }

    // Each controller's own entry, the failed one's as failed.
    const Result history = run({"history", "--json"});
    ASSERT_EQ(history.status, 0) << history.err;
    std::map<std::string, std::string> outcomes;
    for (const QJsonValue &entry :
         QJsonDocument::fromJson(QByteArray::fromStdString(history.out)).array())
        outcomes[entry["id"].toString().toStdString()] = entry["outcome"].toString().toStdString();
    ASSERT_EQ(outcomes.size(), 4u) << history.out;
    for (const std::string &id : ids())
        EXPECT_EQ(outcomes[id], c.failure != nullptr && id == faulty ? "failed" : "updated") << id;
}

INSTANTIATE_TEST_SUITE_P(
    Bench, AllControllersUpdate,
    ::testing::Values(
        FaultCase{"AllWell", {}, 0, nullptr},
        // The 80th transfer of its run falls among the image's blocks.
        FaultCase{"OneFailsWhileWriting", {"SIM_FAIL_TRANSFER=80"}, 4,
                  "failed (status 4): update: USB communication error. 5"},
        FaultCase{"OneIsUnplugged", {"SIM_LATENCY_US=1000", "SIM_UNPLUG_MS=1500"}, 4,
                  "failed (status 4)"}),
    [](const ::testing::TestParamInfo<FaultCase> &info) { return std::string(info.param.name); });

TEST_F(AllControllers, TestLinesOnEveryControllerEndsWithTheWorstStatus)
{
    describeBench({"SIM_BROKEN_TX=7"});
    const Result result = run({"test-lines", "--all"}, 120000);
    EXPECT_EQ(result.status, 1) << result.err;
    expectWholePrefixedLines(result.err);
    const std::vector<std::string> table = lines(result.out);
    ASSERT_EQ(table.size(), 4u) << result.out;
    for (std::size_t k = 0; k < 4; ++k)
        EXPECT_EQ(table[k], ids()[k] + "  KVBR2  TX 7 did not respond");
}

// One document for the whole tray: each controller's verdict with its path,
// and the worst status as the program's.
TEST_F(AllControllers, TestLinesAsJsonIsOneDocumentNamingEveryController)
{
    describeBench({"SIM_BROKEN_TX=7"});
    const Result result = run({"test-lines", "--all", "--json"}, 120000);
    EXPECT_EQ(result.status, 1) << result.err;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(result.out), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << result.out;
    ASSERT_TRUE(document.isArray()) << result.out;
    const QJsonArray array = document.array();
    ASSERT_EQ(array.size(), 4) << result.out;
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(array[k]["id"].toString().toStdString(), ids()[std::size_t(k)]);
        EXPECT_FALSE(array[k]["path"].toString().isEmpty());
        EXPECT_EQ(array[k]["verdict"].toString(), "lines silent");
        EXPECT_EQ(array[k]["silent_tx"].toArray(), QJsonArray({7}));
        EXPECT_EQ(array[k]["status"].toInt(), 1);
    }
}

// Each controller's run is a program of its own: a replay would answer the
// list alone and let those runs reach whatever is plugged in, and a
// recording would hold the list alone. Both are refused before anything.
TEST_F(AllControllers, GoesWithoutRecordAndReplay)
{
    describeBench({});
    ASSERT_EQ(run({"--record", "bench.rec", "list"}).status, 0);
    for (const QStringList &arguments :
         {QStringList{"--replay", "bench.rec", "info", "--all", "--json"},
          QStringList{"--record", "again.rec", "update", "--all"},
          QStringList{"--replay", "bench.rec", "test-lines", "--all"}}) {
        const Result result = run(arguments);
        EXPECT_EQ(result.status, 2) << arguments.join(' ').toStdString();
        EXPECT_EQ(result.err, "ctrltool_cli_sim: --all goes without --record and --replay: each "
                              "controller is done by a run of its own\n");
        EXPECT_EQ(result.out, "");
    }
}

// A run that fails prints no information: its controller still has its
// line, the path (it told no ID) and what failed.
TEST_F(AllControllers, InfoNamesAControllerThatFailed)
{
    describeBench({});
    const std::string busy = ids()[1];
    const std::string busyPath = pathsById()[busy];
    ASSERT_FALSE(busyPath.empty());
    HeldController other(busy);
    const Result result = run({"info", "--all", "--no-wait"});
    EXPECT_EQ(result.status, 4) << result.err;
    EXPECT_NE(result.out.find(busyPath + ": failed (status 4): the controller is busy"),
              std::string::npos)
        << result.out;
    for (const std::string &id : ids()) {
        if (id != busy)
            EXPECT_NE(result.out.find(id + ": ID: " + id + "\n"), std::string::npos) << result.out;
    }
}

// The first look could not ask a controller another program held, but its
// run did once the controller was free: the table names it by that ID.
TEST_F(AllControllers, ABusyControllerIsNamedByTheIdItsRunLearned)
{
    describeBench({});
    const std::string busy = ids()[1];
    HeldController other(busy);
    std::unique_ptr<QProcess> process = start({"test-lines", "--all"});
    // Long enough for the first look to find it busy and its run to wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    other.release();
    const Result result = finish(*process, 120000);
    EXPECT_EQ(result.status, 0) << result.err;
    const std::vector<std::string> table = lines(result.out);
    ASSERT_EQ(table.size(), 4u) << result.out;
    for (std::size_t k = 0; k < 4; ++k)
        EXPECT_EQ(table[k], ids()[k] + "  KVBR2  all lines respond") << result.err;
}

// A loader tells no ID; the update's run reads it once the firmware is back.
TEST_F(AllControllers, ALoaderIsNamedByTheIdItsUpdateLearned)
{
    describeBench({"SIM_MODE=loader"});
    writeImage();
    const Result result = run({"update", "--all", "--file", "KVBR2-1.6.bin"}, 120000);
    EXPECT_EQ(result.status, 0) << result.err;
    const std::vector<std::string> table = lines(result.out);
    ASSERT_EQ(table.size(), 4u) << result.out;
    for (std::size_t k = 0; k < 4; ++k)
        EXPECT_EQ(table[k].rfind(ids()[k] + "  KVBR2  ", 0), 0u) << table[k];
}

TEST_F(AllControllers, InfoAsJsonIsOneArrayWithEachControllersPath)
{
    describeBench({});
    const Result listed = run({"list", "--json"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    std::map<std::string, std::string> pathOf;
    for (const QJsonValue &entry :
         QJsonDocument::fromJson(QByteArray::fromStdString(listed.out)).array())
        pathOf[entry["id"].toString().toStdString()] = entry["path"].toString().toStdString();

    const Result result = run({"info", "--all", "--json"});
    ASSERT_EQ(result.status, 0) << result.err;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(result.out));
    ASSERT_TRUE(document.isArray()) << result.out;
    const QJsonArray array = document.array();
    ASSERT_EQ(array.size(), 4) << result.out;
    for (int k = 0; k < 4; ++k) {
        const std::string id = ids()[std::size_t(k)];
        EXPECT_EQ(array[k]["id"].toString().toStdString(), id);
        EXPECT_EQ(array[k]["path"].toString().toStdString(), pathOf[id]);
        EXPECT_EQ(array[k]["firmware"].toString(), "1.5");
    }
}

} // namespace
