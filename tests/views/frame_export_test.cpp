// "Save…" of Raw Graph and Graph: the CSV file read back against the cells
// on screen, the picture beside it, and the message when a file cannot be
// written.
#include "dialogs/ModalRunner.h"
#include "link/StatusCommands.h"
#include "tests/support/TestSupport.h"
#include "tests/views/ViewTestSupport.h"
#include "views/FrameExport.h"
#include "views/Graph.h"
#include "views/RawGraph.h"
#include "views/SaveFileChooser.h"

#include <gtest/gtest.h>

#include <ostream>

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace {

// The centre of the cell of TX t, RX r in the dialog.
QPoint cellCentre(const SensorFrame &frame, int t, int r)
{
    // The grid covers 800 x 600 pixels from (15, 70). Each cell ends one pixel before the next one
    // starts. With 24 TX and 48 RX, cell (0, 0) spans x 15..47 and y 70..81, so its centre is (31,
    // 75).
    const int left = 15 + t * 800 / frame.columns;
    const int right = 14 + (t + 1) * 800 / frame.columns;
    const int top = 70 + r * 600 / frame.rows;
    const int bottom = 69 + (r + 1) * 600 / frame.rows;
    return QPoint((left + right) / 2, (top + bottom) / 2);
}

// A CSV file as rows of integers; nullopt when a field is not a whole number.
std::optional<std::vector<std::vector<int>>> readCsv(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    std::vector<std::vector<int>> table;
    // For example, "1,2\n3,4\n" splits into "1,2", "3,4" and an empty piece. A file whose last
    // line lacks "\n" leaves a non-empty last piece and reads as nullopt. The loop below skips
    // that empty piece.
    const QList<QByteArray> lines = file.readAll().split('\n');
    // Every line ends with "\n": the last piece is empty.
    if (lines.isEmpty() || !lines.last().isEmpty())
        return std::nullopt;
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        std::vector<int> row;
        // One field that toInt cannot read whole, an empty one for instance, makes the whole table
        // nullopt rather than a row with a zero in it.
        for (const QByteArray &field : lines[i].split(',')) {
            bool ok = false;
            row.push_back(field.toInt(&ok));
            if (!ok)
                return std::nullopt;
        }
        table.push_back(row);
    }
    return table;
}

template <class View>
void stopTicking(View &view)
{
    // Stops the view's direct QTimer child, so a frame is fetched only when the test calls tick
    // and never between two checks.
    view.template findChild<QTimer *>(QString(), Qt::FindDirectChildrenOnly)->stop();
}

template <class View>
void tick(View &view)
{
    // rePaint asks for a frame, and settle lets the answer reach the view before the test reads
    // shownFrame or renders.
    view.rePaint();
    settle();
}

// Answers the save dialog with a file in a fresh folder and the file type
// the test picks, and notes every message box the views raise.
class FrameExportTest : public ::testing::Test {
protected:
    // The stubbed chooser logs each request and answers with chosenName inside the temporary
    // folder. An empty chosenName leaves the path empty, which the cancel test uses as the user
    // cancelling. withPicture picks the second filter, "Frame values and picture", and otherwise
    // the first.
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        setSaveFileChooser([this](const SaveFileRequest &request) {
            requests.push_back(request);
            SaveFileAnswer answer;
            if (!chosenName.isEmpty())
                answer.path = folder.filePath(chosenName);
            answer.filter = request.filters.value(withPicture ? 1 : 0);
            return answer;
        });
        // Each modal dialog the views open is logged by its message box text, or by a placeholder
        // when it is some other dialog, and rejected at once, so the modal call returns without a
        // user.
        setModalHook([this](QDialog &dialog) {
            auto *box = qobject_cast<QMessageBox *>(&dialog);
            messages.push_back(box ? box->text() : QStringLiteral("(not a message box)"));
            dialog.reject();
        });
    }

    void TearDown() override
    {
        setSaveFileChooser({});
        setModalHook({});
    }

    // ReadStatus must succeed on the controller thread first. The raw view is then told it has a
    // connection by setting ControllerState's connected to 1. openGraph below skips that and
    // settles after stopping the timer instead.
    std::unique_ptr<RawGraph> openRawGraph(const SimConfig &config = SimConfig{})
    {
        resetWorld(config);
        EXPECT_EQ(onController([] { return ReadStatus(); }), 1);
        onController([] { ControllerState::instance().connected = 1; });
        auto view = std::make_unique<RawGraph>();
        stopTicking(*view);
        return view;
    }

    std::unique_ptr<Graph> openGraph(const SimConfig &config = SimConfig{})
    {
        resetWorld(config);
        EXPECT_EQ(onController([] { return ReadStatus(); }), 1);
        auto graph = std::make_unique<Graph>();
        stopTicking(*graph);
        settle();
        return graph;
    }

    QString path(const QString &name) const { return folder.filePath(name); }

    // QTemporaryDir removes the folder and its files when the fixture is destroyed, so every test
    // starts with an empty folder.
    QTemporaryDir folder;
    QString chosenName = QStringLiteral("frame.csv");
    bool withPicture = false;
    std::vector<SaveFileRequest> requests;
    std::vector<QString> messages;
};

// Save stays disabled until the first frame is shown. With the first filter chosen, only the CSV
// is written and no PNG appears beside it.
TEST_F(FrameExportTest, SaveWaitsForAFrameAndOffersBothFileTypes)
{
    auto view = openRawGraph();
    EXPECT_FALSE(view->saveButton()->isEnabled()) << "nothing on screen yet";
    tick(*view);
    ASSERT_TRUE(view->saveButton()->isEnabled());
    view->saveButton()->click();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].parent, view.get());
    EXPECT_EQ(requests[0].suggestedPath, "raw-frame.csv");
    EXPECT_EQ(requests[0].filters,
              QStringList({"Frame values (*.csv)", "Frame values and picture (*.csv *.png)"}));
    EXPECT_TRUE(QFile::exists(path("frame.csv")));
    EXPECT_FALSE(QFile::exists(path("frame.png"))) << "the picture only when asked for";
    EXPECT_TRUE(messages.empty());
}

struct RawCase {
    const char *name;
    SimProduct product;
};

void PrintTo(const RawCase &c, std::ostream *os) { *os << c.name; }

// Runs the read-back for each simulated product, whose sensors may differ in shape.
class RawGraphSave : public FrameExportTest, public ::testing::WithParamInterface<RawCase> {};

// The file against the frame the view paints from, the simulator's own
// pattern and the grey of every cell on screen.
TEST_P(RawGraphSave, CsvReadsBackToTheCellsOnScreen)
{
    SimConfig config;
    config.product = GetParam().product;
    auto view = openRawGraph(config);
    tick(*view);
    view->saveButton()->click();
    // The message is streamed only when the assertion fails, that is when messages is non-empty,
    // so front() is read only then.
    ASSERT_TRUE(messages.empty()) << messages.front().toStdString();

    const SensorFrame &shown = view->shownFrame();
    const auto table = readCsv(path("frame.csv"));
    ASSERT_TRUE(table) << "not a table of integers";
    // The shape is taken from the frame the view holds and not from a fixed size, because it
    // depends on the product.
    ASSERT_EQ(table->size(), static_cast<size_t>(shown.rows)) << "one line per RX";
    const QImage screen = renderView(*view);
    for (int r = 0; r < shown.rows; ++r) {
        ASSERT_EQ((*table)[r].size(), static_cast<size_t>(shown.columns)) << "RX " << r;
        for (int t = 0; t < shown.columns; ++t) {
            const int value = (*table)[r][t];
            // Three agreements for each cell: the file matches the view's frame, the frame matches
            // the simulator's pattern, and the painted pixel at the cell's centre is grey(value).
            ASSERT_EQ(value, rawCell(shown, t, r)) << t << "," << r;
            ASSERT_EQ(value, rawPattern(t, r)) << t << "," << r;
            ASSERT_EQ(screen.pixelColor(cellCentre(shown, t, r)), grey(value)) << t << "," << r;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Products, RawGraphSave,
                         ::testing::Values(RawCase{"KVM", SimProduct::KVM},
                                           RawCase{"KVB", SimProduct::KVB}),
                         [](const ::testing::TestParamInfo<RawCase> &info) {
                             return info.param.name;
                         });

// After the test the screen shows the stretched rises, and so does the file.
TEST_F(FrameExportTest, RawGraphSavesTheDifferencePictureAfterTheTest)
{
    SimConfig config;
    // TX 5 is simulated broken. The loop below gives the test at most 30 ticks to reach TestDone.
    config.brokenTx = 5;
    auto view = openRawGraph(config);
    view->testBrokenLine();
    for (int n = 0; n < 30 && view->testState() != RawGraph::TestDone; ++n)
        tick(*view);
    ASSERT_EQ(view->testState(), RawGraph::TestDone);
    view->saveButton()->click();
    const auto table = readCsv(path("frame.csv"));
    ASSERT_TRUE(table);
    ASSERT_EQ(table->size(), 48u);
    for (int r = 0; r < 48; ++r)
        for (int t = 0; t < 24; ++t) {
            // The simulator's rise of 50 is stretched to 50 * 160 / 50 = 160 in the file. The
            // broken TX rises 0 and stays 0, on all 48 RX lines.
            const int rise = t == 5 ? 0 : 50;
            ASSERT_EQ((*table)[r][t], rise * 160 / 50) << t << "," << r;
        }
}

TEST_F(FrameExportTest, GraphCsvReadsBackToTheSignedCellsOnScreen)
{
    auto graph = openGraph();
    EXPECT_FALSE(graph->saveButton()->isEnabled());
    tick(*graph);
    ASSERT_TRUE(graph->saveButton()->isEnabled());
    graph->saveButton()->click();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].suggestedPath, "threshold-frame.csv");

    const SensorFrame &shown = graph->shownFrame();
    const auto table = readCsv(path("frame.csv"));
    ASSERT_TRUE(table) << "not a table of integers";
    ASSERT_EQ(table->size(), 48u);
    const QImage screen = renderView(*graph);
    bool negative = false;
    for (int r = 0; r < 48; ++r) {
        ASSERT_EQ((*table)[r].size(), 24u) << "RX " << r;
        for (int t = 0; t < 24; ++t) {
            const int value = (*table)[r][t];
            ASSERT_EQ(value, thresholdCell(shown, t, r)) << t << "," << r;
            // The pattern counts TX and RX from 1, because index 0 of the threshold frame is
            // border, hence t + 1 and r + 1.
            ASSERT_EQ(value, thresholdPattern(t + 1, r + 1)) << t << "," << r;
            // The picture shows 12 grey levels per count, clamped, so -3 paints 0, 10 paints 120
            // and 22 paints 255, while the file keeps -3 and 22.
            ASSERT_EQ(screen.pixelColor(cellCentre(shown, t, r)),
                      grey(std::clamp(12 * value, 0, 255)))
                << t << "," << r;
            negative = negative || value < 0;
        }
    }
    // At least one cell must be below zero, or the test would not show that values are written
    // signed.
    EXPECT_TRUE(negative) << "the pattern has counts below zero, written signed";
}

// What the user typed, and the names the values file and the picture must end up with.
struct PictureCase {
    const char *name;
    const char *typed;  // what the user typed in the save dialog
    const char *csv;
    const char *png;
};

void PrintTo(const PictureCase &c, std::ostream *os) { *os << c.name; }

class PictureBeside : public FrameExportTest, public ::testing::WithParamInterface<PictureCase> {};

// With the picture asked for, a PNG of the grid as painted sits beside the
// values under the same base name.
TEST_P(PictureBeside, PngOfTheGridUnderTheSameBaseName)
{
    const PictureCase &c = GetParam();
    SimConfig config;
    config.touchMode = SimTouchMode::Fixed;
    // A fixed touch at the sensor's middle paints a dot at the grid's centre, (400, 300) of the
    // saved picture.
    config.touches = {{2048, 2048}};
    auto view = openRawGraph(config);
    tick(*view);
    chosenName = c.typed;
    withPicture = true;
    view->saveButton()->click();
    ASSERT_TRUE(messages.empty()) << messages.front().toStdString();
    EXPECT_TRUE(readCsv(path(c.csv)));
    const QImage picture(path(c.png));
    ASSERT_FALSE(picture.isNull()) << c.png << " is no picture";
    // The picture is the grid region of the rendered view, 800 x 600 from (15, 70), with nothing
    // else in it.
    EXPECT_EQ(picture.convertToFormat(QImage::Format_RGB32),
              renderView(*view).copy(15, 70, 800, 600));
    EXPECT_EQ(picture.pixelColor(400, 300), QColor(255, 0, 0)) << "the touch dot";
    // Exactly two files, so no file is left under the typed name when it differs from both
    // expected names.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files).size(), 2);
}

// "frame" gains .csv, and "frame.PNG" still puts the values in frame.csv. A .txt suffix is kept
// for the values while the picture takes .png. In "run.2.csv" only the last suffix is replaced.
INSTANTIATE_TEST_SUITE_P(Names, PictureBeside,
                         ::testing::Values(PictureCase{"Csv", "frame.csv", "frame.csv", "frame.png"},
                                           PictureCase{"NoSuffix", "frame", "frame.csv", "frame.png"},
                                           PictureCase{"TypedThePicture", "frame.PNG", "frame.csv", "frame.png"},
                                           PictureCase{"OtherSuffix", "frame.txt", "frame.txt", "frame.png"},
                                           PictureCase{"DotsInTheName", "run.2.csv", "run.2.csv", "run.2.png"}),
                         [](const ::testing::TestParamInfo<PictureCase> &info) {
                             return info.param.name;
                         });

TEST_F(FrameExportTest, GraphPictureToo)
{
    auto graph = openGraph();
    tick(*graph);
    withPicture = true;
    graph->saveButton()->click();
    ASSERT_TRUE(messages.empty());
    const QImage picture(path("frame.png"));
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.convertToFormat(QImage::Format_RGB32),
              renderView(*graph).copy(15, 70, 800, 600));
}

// A dialog shown smaller (a small screen, a high scale factor) paints a
// smaller grid, but the saved picture is the full 800 x 600 one.
TEST_F(FrameExportTest, AViewShownSmallerSavesTheFullSizePicture)
{
    SimConfig config;
    config.touchMode = SimTouchMode::Fixed;
    config.touches = {{2048, 2048}};
    auto view = openRawGraph(config);
    tick(*view);
    // Taken before the resize, this is the grid at full size. The saved picture must equal it even
    // though the view is now 600 x 400.
    const QImage fullSize = renderView(*view).copy(15, 70, 800, 600);
    view->resize(600, 400);
    withPicture = true;
    view->saveButton()->click();
    ASSERT_TRUE(messages.empty());
    const QImage picture(path("frame.png"));
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.convertToFormat(QImage::Format_RGB32), fullSize);
}

TEST_F(FrameExportTest, CancelWritesNothingAndSaysNothing)
{
    auto view = openRawGraph();
    tick(*view);
    // An empty name makes the chooser answer an empty path, so the view must write no file and
    // raise no message.
    chosenName.clear();
    view->saveButton()->click();
    EXPECT_EQ(requests.size(), 1u);
    EXPECT_TRUE(QDir(folder.path()).isEmpty());
    EXPECT_TRUE(messages.empty());
}

struct FailureCase {
    const char *name;
    const char *chosen;
    bool withPicture;
    // failing is relative to the temporary folder, and written is "" when no file should be left
    // behind.
    const char *failing;  // the file the message names
    const char *written;  // a file that was written nevertheless, or ""
};

void PrintTo(const FailureCase &c, std::ostream *os) { *os << c.name; }

class SaveFailure : public FrameExportTest, public ::testing::WithParamInterface<FailureCase> {};

// The tests run as root, where permissions do not stop a write: a missing
// folder and a directory in the file's place do.
TEST_P(SaveFailure, MessageNamesTheFileThatCouldNotBeWritten)
{
    const FailureCase &c = GetParam();
    // Two directories take the names taken.csv and pair.png, so writing a file under either name
    // fails.
    ASSERT_TRUE(QDir(folder.path()).mkdir("taken.csv"));
    ASSERT_TRUE(QDir(folder.path()).mkdir("pair.png"));
    auto view = openRawGraph();
    tick(*view);
    chosenName = c.chosen;
    withPicture = c.withPicture;
    view->saveButton()->click();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].startsWith("Could not write " + QDir::toNativeSeparators(path(c.failing))))
        << messages[0].toStdString();
    // Beyond the two directories, only the file named in written may exist. MissingFolder writes
    // no picture either, even though one was asked for.
    QStringList expected{"pair.png", "taken.csv"};
    // Tests the first character, so an empty written string adds no entry.
    if (*c.written)
        expected.append(c.written);
    expected.sort();
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name),
              expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SaveFailure,
    ::testing::Values(FailureCase{"MissingFolder", "nowhere/frame.csv", true, "nowhere/frame.csv", ""},
                      FailureCase{"DirectoryAsTarget", "taken.csv", false, "taken.csv", ""},
                      // The values are written; the picture's place is taken.
                      FailureCase{"PictureTargetIsADirectory", "pair.csv", true, "pair.png", "pair.csv"}),
    [](const ::testing::TestParamInfo<FailureCase> &info) { return info.param.name; });

// The threshold graph shows the same "Could not write" message, naming the CSV it could not create
// in the missing folder.
TEST_F(FrameExportTest, GraphReportsAFailedWriteToo)
{
    auto graph = openGraph();
    tick(*graph);
    chosenName = QStringLiteral("nowhere/frame.csv");
    graph->saveButton()->click();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].startsWith("Could not write " + QDir::toNativeSeparators(path("nowhere/frame.csv"))));
}

} // namespace
