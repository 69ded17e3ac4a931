#include "dialogs/ModalRunner.h"
#include "config/EdgeParameters.h"
#include "config/FileChooser.h"
#include "config/ParamDialog.h"
#include "link/ControllerState.h"
#include "sharing/ControllerThread.h"
#include "link/StatusCommands.h"
#include "sim/SimBackend.h"
#include "tests/window/OtherProgram.h"
#include "tests/support/TestSupport.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <ostream>

namespace {

enum Row { Enable = 0, Left, Right, Top, Bottom };

enum class Colour { Default, White, Red, Other };

std::ostream &operator<<(std::ostream &out, Colour colour)
{
    switch (colour) {
    case Colour::Default: return out << "default";
    case Colour::White: return out << "white";
    case Colour::Red: return out << "red";
    case Colour::Other: return out << "other";
    }
    return out;
}

struct ShownMessage {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
    QString text;
    bool operator==(const ShownMessage &o) const
    {
        return icon == o.icon && title == o.title && text == o.text;
    }
};

void PrintTo(const ShownMessage &m, std::ostream *out)
{
    *out << "{icon " << int(m.icon) << ", \"" << m.title.toStdString() << "\", \""
         << m.text.toStdString() << "\"}";
}

ShownMessage warning(const std::string &text)
{
    return {QMessageBox::Warning, "Input invalid", QString::fromStdString(text)};
}

const ShownMessage kNoFile{QMessageBox::Information, "Path",
                           "You didn't select any Configuration File."};
const ShownMessage kExportFailed{QMessageBox::Warning, "Export",
                                 "The Configuration File could not be saved."};
const std::string kEnableRange = "Integer range from 0 or 1";
const std::string kEdgeRange = "Integer range from 0 to 100";
constexpr std::uint8_t kReadStatus = 0x50;
constexpr std::uint8_t kWriteSettings = 0x0F;

// The controller of these tests: every value different, TOP at 40 and
// BOTTOM at 5 for the cases that type 55 and 05.
SimConfig controller()
{
    SimConfig config;
    config.settings.edgeEnable = 1;
    config.settings.edgeLeft = 10;
    config.settings.edgeRight = 20;
    config.settings.edgeTop = 40;
    config.settings.edgeBottom = 5;
    return config;
}
const QStringList kControllerValues = {"1", "10", "20", "40", "5"};
const std::string kControllerFile = "EDGE_ENHANCE_ENABLE = 1\r\n"
                                    "EDGE_ENHANCE_LEFT = 10\r\n"
                                    "EDGE_ENHANCE_RIGHT = 20\r\n"
                                    "EDGE_ENHANCE_TOP = 40\r\n"
                                    "EDGE_ENHANCE_BOTTOM = 5\r\n";

std::vector<Colour> allWhite() { return std::vector<Colour>(5, Colour::White); }

class ParamDialogTest : public testing::Test {
public:  // the helpers are the case tables' too
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        setModalHook([this](QDialog &shown) {
            auto *box = qobject_cast<QMessageBox *>(&shown);
            if (!box) {
                ADD_FAILURE() << "unexpected dialog " << shown.metaObject()->className();
                return;
            }
            EXPECT_EQ(box->parentWidget(), nullptr);
            messages.push_back({box->icon(), box->windowTitle(), box->text()});
            box->button(QMessageBox::Ok)->click();
        });
        setFileChooser([this](const FileRequest &request) {
            requests.push_back(request);
            if (answers.empty()) {
                ADD_FAILURE() << "unexpected file dialog " << request.caption.toStdString();
                return QString();
            }
            const QString answer = answers.front();
            answers.pop_front();
            return answer;
        });
    }

    void TearDown() override
    {
        dialog.reset();
        setModalHook({});
        setFileChooser({});
    }

    // The dialog with the controller's values in it, and nothing sent yet
    // as far as the tests can tell.
    void open(const SimConfig &config = controller())
    {
        resetWorld(config);
        dialog = std::make_unique<ParamDialog>();
        settle();
        simController().clearTransferLog();
    }

    // The dialog talks to the controller through the controller thread:
    // waits until every job asked for has run and its result reached the
    // dialog.
    static void settle() { ASSERT_TRUE(ControllerThread::instance().waitIdle()); }

    // The record belongs to the controller thread; a test reads and
    // prepares it there.
    template <typename Work> static auto onController(Work work)
    {
        decltype(work()) result{};
        ControllerThread::instance().runAndWait([&] { result = work(); });
        return result;
    }
    static int recordEdge(std::uint8_t ControllerState::*field)
    {
        return onController([field] { return int(ControllerState::instance().*field); });
    }

    void download()
    {
        dialog->downloadButton()->click();
        settle();
    }
    void exportTo(const QString &chosen)
    {
        answers.push_back(chosen);
        dialog->exportButton()->click();
        settle();
    }

    QStandardItemModel &model() { return *dialog->model(); }
    QString value(int row) { return model().item(row, 1)->text(); }
    QStringList values()
    {
        QStringList list;
        for (int row = 0; row < model().rowCount(); ++row)
            list << value(row);
        return list;
    }
    std::vector<Colour> colours()
    {
        std::vector<Colour> list;
        for (int row = 0; row < model().rowCount(); ++row) {
            const QVariant background = model().item(row, 1)->data(Qt::BackgroundRole);
            if (!background.isValid()) {
                list.push_back(Colour::Default);
                continue;
            }
            const QBrush brush = background.value<QBrush>();
            if (brush.style() != Qt::SolidPattern)
                list.push_back(Colour::Other);
            else if (brush.color() == QColor(255, 255, 255, 255))
                list.push_back(Colour::White);
            else if (brush.color() == QColor(255, 0, 0, 255))
                list.push_back(Colour::Red);
            else
                list.push_back(Colour::Other);
        }
        return list;
    }

    // What the view's editor does when the user finishes typing in a cell.
    void type(int row, const QString &text)
    {
        ASSERT_TRUE(model().setData(model().index(row, 1), text, Qt::EditRole));
    }

    std::vector<SimReport> settingsWrites()
    {
        std::vector<SimReport> writes;
        for (const SimReport &report : simController().setFeatureLog()) {
            if (report[1] == kWriteSettings)
                writes.push_back(report);
        }
        return writes;
    }

    QString path(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }
    void writeFile(const char *name, const std::string &bytes)
    {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    }
    std::string readFile(const char *name)
    {
        QFile file(path(name));
        if (!file.open(QIODevice::ReadOnly))
            return "<missing>";
        return file.readAll().toStdString();
    }
    void load(const QString &chosen)
    {
        answers.push_back(chosen);
        dialog->loadButton()->click();
    }

    QTemporaryDir dir;
    std::unique_ptr<ParamDialog> dialog;
    std::vector<ShownMessage> messages;
    std::vector<FileRequest> requests;
    std::deque<QString> answers;
};

// ---------------------------------------------------------------- opening

TEST_F(ParamDialogTest, OpensWithControllerValuesUncoloured)
{
    open();
    EXPECT_EQ(dialog->windowTitle(), "ParamDialog");
    EXPECT_EQ(dialog->size(), QSize(521, 395));
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_EQ(dialog->tableView()->geometry(), QRect(7, 6, 401, 381));
    EXPECT_EQ(dialog->loadButton()->text(), "Load");
    EXPECT_EQ(dialog->loadButton()->geometry(), QRect(430, 20, 75, 23));
    EXPECT_EQ(dialog->downloadButton()->text(), "DownLoad");
    EXPECT_EQ(dialog->downloadButton()->geometry(), QRect(430, 70, 75, 23));
    EXPECT_EQ(dialog->exportButton()->text(), "Export");
    EXPECT_EQ(dialog->exportButton()->geometry(), QRect(430, 120, 75, 23));

    ASSERT_EQ(model().columnCount(), 2);
    EXPECT_EQ(model().headerData(0, Qt::Horizontal).toString(), "Parameter");
    EXPECT_EQ(model().headerData(1, Qt::Horizontal).toString(), "Value");
    QHeaderView *header = dialog->tableView()->horizontalHeader();
    EXPECT_EQ(header->sectionResizeMode(0), QHeaderView::Stretch);
    EXPECT_EQ(header->sectionResizeMode(1), QHeaderView::Stretch);

    QStringList names;
    for (int row = 0; row < model().rowCount(); ++row)
        names << model().item(row, 0)->text();
    EXPECT_EQ(names, QStringList({"EDGE_ENHANCE_ENABLE", "EDGE_ENHANCE_LEFT", "EDGE_ENHANCE_RIGHT",
                                  "EDGE_ENHANCE_TOP", "EDGE_ENHANCE_BOTTOM"}));
    EXPECT_EQ(values(), kControllerValues);
    EXPECT_EQ(colours(), std::vector<Colour>(5, Colour::Default));
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(settingsWrites().empty());
}

// ---------------------------------------------------------------- keyboard

// Tab leaves the table for the buttons, top to bottom, and comes back: the
// arrows move between the cells. A screen reader hears what the table is.
TEST_F(ParamDialogTest, TabReachesEveryButtonFromTheTable)
{
    open();
    dialog->show();
    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    dialog->tableView()->setFocus(Qt::TabFocusReason);
    std::vector<QWidget *> round;
    for (int n = 0; n < 4; ++n) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        round.push_back(QApplication::focusWidget());
    }
    EXPECT_EQ(round, (std::vector<QWidget *>{dialog->loadButton(), dialog->downloadButton(),
                                             dialog->exportButton(), dialog->tableView()}));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(dialog->tableView())->text(QAccessible::Name),
              "Edge enhancement parameters");
}

struct EscapeCase {
    const char *name;
    std::function<void(ParamDialogTest &)> before;  // what the user did first
    bool asked;
    QMessageBox::StandardButton answer;
    bool closes;
};

class ParamDialogEscape : public ParamDialogTest,
                          public ::testing::WithParamInterface<EscapeCase> {};

// Escape (or the close button) drops values that were typed or loaded but
// not sent only when the user says so; with nothing unsent it closes at
// once, as it always did. Nothing is sent either way.
TEST_P(ParamDialogEscape, AsksBeforeDroppingUnsentValues)
{
    const EscapeCase &c = GetParam();
    open();
    dialog->show();
    c.before(*this);
    settle();
    simController().clearTransferLog();
    std::vector<QString> questions;
    setModalHook([&](QDialog &shown) {
        auto *box = qobject_cast<QMessageBox *>(&shown);
        ASSERT_NE(box, nullptr);
        questions.push_back(box->text());
        box->button(c.answer)->click();
    });
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    EXPECT_EQ(!questions.empty(), c.asked);
    EXPECT_EQ(dialog->isVisible(), !c.closes);
    if (!c.closes)
        EXPECT_EQ(values()[Left], "55") << "the edit is kept";
    settle();
    EXPECT_TRUE(settingsWrites().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParamDialogEscape,
    ::testing::Values(
        EscapeCase{"NothingChanged", [](ParamDialogTest &) {}, false, QMessageBox::Cancel, true},
        EscapeCase{"EditKept", [](ParamDialogTest &t) { t.type(Left, "55"); }, true,
                   QMessageBox::Cancel, false},
        EscapeCase{"EditDropped", [](ParamDialogTest &t) { t.type(Left, "55"); }, true,
                   QMessageBox::Discard, true},
        EscapeCase{"EditSent",
                   [](ParamDialogTest &t) {
                       t.type(Left, "55");
                       t.download();
                   },
                   false, QMessageBox::Cancel, true},
        // The controller took "05" as 5: nothing is left to send.
        EscapeCase{"LeadingZeroSent",
                   [](ParamDialogTest &t) {
                       t.type(Bottom, "05");
                       t.download();
                   },
                   false, QMessageBox::Cancel, true}),
    [](const ::testing::TestParamInfo<EscapeCase> &info) { return info.param.name; });

TEST_F(ParamDialogTest, OpensWithRecordValuesWhenNoControllerAnswers)
{
    SimConfig config = controller();
    config.startUnplugged = true;
    resetWorld(config);
    ControllerThread::instance().runAndWait([] {
        ControllerState &state = ControllerState::instance();
        state.edgeEnable = 0;
        state.edgeLeft = 3;
        state.edgeRight = 4;
        state.edgeTop = 200;
        state.edgeBottom = 6;
    });
    dialog = std::make_unique<ParamDialog>();
    settle();
    EXPECT_EQ(values(), QStringList({"0", "3", "4", "200", "6"}));
    EXPECT_TRUE(messages.empty());
}

// The controller's values come from the controller thread: until they are
// here the dialog shows no value to edit and offers nothing to press, so no
// loaded or typed value is compared with values it does not have.
TEST_F(ParamDialogTest, NothingToEditOrPressUntilTheControllerValuesArrive)
{
    resetWorld(controller());
    dialog = std::make_unique<ParamDialog>();
    EXPECT_EQ(model().rowCount(), 0);
    EXPECT_FALSE(dialog->loadButton()->isEnabled());
    EXPECT_FALSE(dialog->downloadButton()->isEnabled());
    EXPECT_FALSE(dialog->exportButton()->isEnabled());

    settle();
    EXPECT_EQ(values(), kControllerValues);
    EXPECT_EQ(colours(), std::vector<Colour>(5, Colour::Default));
    EXPECT_TRUE(dialog->loadButton()->isEnabled());
    EXPECT_TRUE(dialog->downloadButton()->isEnabled());
    EXPECT_TRUE(dialog->exportButton()->isEnabled());
    EXPECT_TRUE(messages.empty());
}

// What the controller hears from a whole session: one status read at the
// opening, and per DownLoad a status read and the settings write that
// changes the edited values over what it read; Export a status read of its
// own; typing and Load send nothing.
TEST_F(ParamDialogTest, ControllerHearsTheReadsAndEachDownLoadOnly)
{
    resetWorld(controller());
    writeFile("a.conf", "EDGE_ENHANCE_ENABLE = 0\r\nEDGE_ENHANCE_LEFT = 1\r\n"
                        "EDGE_ENHANCE_RIGHT = 2\r\nEDGE_ENHANCE_TOP = 3\r\n"
                        "EDGE_ENHANCE_BOTTOM = 4\r\n");
    dialog = std::make_unique<ParamDialog>();
    settle();
    type(Top, "55");
    dialog->downloadButton()->click();
    exportTo(path("out.conf"));
    load(path("a.conf"));
    dialog->downloadButton()->click();
    settle();

    std::vector<std::vector<std::uint8_t>> heard;
    for (const SimReport &report : simController().setFeatureLog())
        heard.emplace_back(report.begin(), report.begin() + 11);
    EXPECT_EQ(heard, (std::vector<std::vector<std::uint8_t>>{
                         {3, kReadStatus, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                         {3, kReadStatus, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                         {3, kWriteSettings, 1, 'B', 0, 100, 1, 10, 20, 55, 5},
                         {3, kReadStatus, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                         {3, kReadStatus, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                         {3, kWriteSettings, 1, 'B', 0, 100, 0, 1, 2, 3, 4},
                     }));
    EXPECT_EQ(simController().getFeatureCount(), 4);
    EXPECT_TRUE(messages.empty());
}

TEST_F(ParamDialogTest, NameColumnCannotBeEdited)
{
    open();
    dialog->show();
    QTableView *view = dialog->tableView();
    for (int row = 0; row < model().rowCount(); ++row)
        EXPECT_FALSE(model().item(row, 0)->flags() & Qt::ItemIsEditable) << "row " << row;
    view->edit(model().index(Left, 0));
    EXPECT_TRUE(view->findChildren<QLineEdit *>().isEmpty());
    EXPECT_EQ(model().item(Left, 0)->text(), "EDGE_ENHANCE_LEFT");
}

// The whole path a user takes: the view's editor, Return, the warning.
TEST_F(ParamDialogTest, ValueTypedInTheViewIsChecked)
{
    open();
    dialog->show();
    QTableView *view = dialog->tableView();
    view->edit(model().index(Left, 1));
    const QList<QLineEdit *> editors = view->findChildren<QLineEdit *>();
    ASSERT_EQ(editors.size(), 1);
    EXPECT_EQ(editors.front()->text(), "10");
    editors.front()->setText("150");
    QTest::keyClick(editors.front(), Qt::Key_Return);
    // The editor hands its text to the model from a queued call.
    QCoreApplication::processEvents();

    EXPECT_EQ(messages, std::vector<ShownMessage>{warning(kEdgeRange)});
    EXPECT_EQ(value(Left), "10");
    EXPECT_EQ(colours(), allWhite());
}

// ---------------------------------------------------------------- checking

struct RejectCase {
    const char *label;
    int row;
    QString text;
    std::string message;
};

class ParamDialogRejects : public ParamDialogTest,
                           public testing::WithParamInterface<RejectCase> {};

TEST_P(ParamDialogRejects, WarnsAndPutsControllerValueBack)
{
    open();
    type(GetParam().row, GetParam().text);
    EXPECT_EQ(messages, std::vector<ShownMessage>{warning(GetParam().message)});
    EXPECT_EQ(values(), kControllerValues);
    EXPECT_EQ(colours(), allWhite());
    EXPECT_TRUE(settingsWrites().empty());
    const std::string name = edgeParameterNames()[GetParam().row];
    EXPECT_EQ(onController([&] { return ControllerState::instance().edgeValueText(name); }),
              kControllerValues[GetParam().row].toStdString());
}

INSTANTIATE_TEST_SUITE_P(
    Values, ParamDialogRejects,
    testing::Values(RejectCase{"left_150", Left, "150", kEdgeRange},
                    RejectCase{"enable_2", Enable, "2", kEnableRange},
                    RejectCase{"enable_minus_1", Enable, "-1", kEnableRange},
                    RejectCase{"right_minus_5", Right, "-5", kEdgeRange},
                    RejectCase{"top_101", Top, "101", kEdgeRange},
                    RejectCase{"bottom_letters", Bottom, "abc", kEdgeNotANumberMessage},
                    RejectCase{"left_empty", Left, "", kEdgeNotANumberMessage},
                    RejectCase{"enable_spaces", Enable, "  ", kEdgeNotANumberMessage},
                    RejectCase{"right_beyond_32_bits", Right, "4294967340",
                               kEdgeNotANumberMessage}),
    [](const testing::TestParamInfo<RejectCase> &info) { return std::string(info.param.label); });

// A controller may hold a value the dialog would refuse (a value written by
// another tool). The user is warned about the cells they edit, never about
// that one, which is marked red instead.
TEST_F(ParamDialogTest, ControllerValueOutOfRangeIsRedButNeverWarnedAbout)
{
    SimConfig config = controller();
    config.settings.edgeLeft = 200;
    open(config);
    ASSERT_EQ(value(Left), "200");

    type(Top, "55");
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(values(), QStringList({"1", "200", "20", "55", "5"}));
    EXPECT_EQ(colours(), std::vector<Colour>({Colour::White, Colour::Red, Colour::White,
                                              Colour::Red, Colour::White}));

    // Editing that cell itself: one warning, for the typed value only; the
    // controller's value that comes back is not checked again.
    type(Left, "150");
    EXPECT_EQ(messages, std::vector<ShownMessage>{warning(kEdgeRange)});
    EXPECT_EQ(value(Left), "200");
    EXPECT_EQ(colours()[Left], Colour::Red);

    // DownLoad sends the untouched value as the controller holds it.
    messages.clear();
    download();
    const std::vector<SimReport> writes = settingsWrites();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0][7], 200);
    EXPECT_EQ(writes[0][9], 55);
    EXPECT_TRUE(messages.empty());
}

// ---------------------------------------------------------------- download

TEST_F(ParamDialogTest, AcceptedEditIsRedUntilDownLoadSendsIt)
{
    open();
    type(Top, "55");
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(value(Top), "55");
    EXPECT_EQ(colours(), std::vector<Colour>({Colour::White, Colour::White, Colour::White,
                                              Colour::Red, Colour::White}));
    EXPECT_TRUE(settingsWrites().empty());
    EXPECT_EQ(recordEdge(&ControllerState::edgeTop), 40);

    download();
    const std::vector<SimReport> writes = settingsWrites();
    ASSERT_EQ(writes.size(), 1u);
    // Filter 1, layout 'B', foil size 100 from the controller, then the five.
    const std::vector<std::uint8_t> payload(writes[0].begin() + 2, writes[0].begin() + 11);
    EXPECT_EQ(payload, std::vector<std::uint8_t>({1, 'B', 0, 100, 1, 10, 20, 55, 5}));
    EXPECT_EQ(colours(), allWhite());
    EXPECT_EQ(value(Top), "55");
    EXPECT_EQ(simController().settings().edgeTop, 55);
    EXPECT_TRUE(messages.empty());

    // The next status poll reads the downloaded value back.
    EXPECT_EQ(onController([] {
                  ControllerState::instance().edgeTop = 0;
                  return ReadStatus() > 0 ? int(ControllerState::instance().edgeTop) : -1;
              }),
              55);
}

TEST_F(ParamDialogTest, LeadingZeroStaysRedAfterDownLoad)
{
    open();
    type(Bottom, "05");
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(colours()[Bottom], Colour::Red);

    download();
    const std::vector<SimReport> writes = settingsWrites();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0][10], 5);
    EXPECT_EQ(value(Bottom), "05");
    EXPECT_EQ(colours()[Bottom], Colour::Red);
}

// Between the dialog's read and DownLoad another program changes a value
// the user left alone: only the user's cell is sent over the controller's
// newer value, not the table's stale one.
TEST_F(ParamDialogTest, DownLoadKeepsWhatAnotherProgramChangedSinceTheRead)
{
    open();
    type(Left, "55");
    OtherProgram::writeSettings([](SimSettings &s) { s.edgeRight = 33; });
    download();
    const SimSettings after = simController().settings();
    EXPECT_EQ(after.edgeLeft, 55);
    EXPECT_EQ(after.edgeRight, 33) << "the dialog's stale value undid the other program's";
}

TEST_F(ParamDialogTest, DownLoadWithoutEditsStillSendsTheSet)
{
    open();
    download();
    const std::vector<SimReport> writes = settingsWrites();
    ASSERT_EQ(writes.size(), 1u);
    const std::vector<std::uint8_t> edge(writes[0].begin() + 6, writes[0].begin() + 11);
    EXPECT_EQ(edge, std::vector<std::uint8_t>({1, 10, 20, 40, 5}));
    EXPECT_EQ(colours(), allWhite());
}

TEST_F(ParamDialogTest, DownLoadToAMissingControllerKeepsTheTable)
{
    open();
    type(Left, "60");
    simController().unplug();
    download();
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(value(Left), "60");
    // Without the controller's values to change nothing is written, and the
    // cell still differs from what the controller has.
    EXPECT_TRUE(settingsWrites().empty());
    EXPECT_EQ(recordEdge(&ControllerState::edgeLeft), 10);
    EXPECT_EQ(colours()[Left], Colour::Red);
}

// ---------------------------------------------------------------- export

TEST_F(ParamDialogTest, ExportWritesTheControllerValuesNotUndownloadedEdits)
{
    open();
    type(Left, "55");
    exportTo(path("out.conf"));

    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].kind, FileRequest::Kind::Save);
    EXPECT_EQ(requests[0].parent, dialog.get());
    EXPECT_EQ(requests[0].caption, "Save Configuration File.");
    EXPECT_EQ(requests[0].directory, ".");
    EXPECT_EQ(requests[0].filter, "Configuration Files(*.conf)");
    EXPECT_EQ(readFile("out.conf"), kControllerFile);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(value(Left), "55");
}

TEST_F(ParamDialogTest, ExportAfterDownLoadWritesTheDownloadedValue)
{
    open();
    type(Left, "55");
    // Not waited for: the export is asked after the DownLoad and so writes
    // what the DownLoad stored.
    dialog->downloadButton()->click();
    exportTo(path("out.conf"));
    EXPECT_EQ(readFile("out.conf"), "EDGE_ENHANCE_ENABLE = 1\r\n"
                                    "EDGE_ENHANCE_LEFT = 55\r\n"
                                    "EDGE_ENHANCE_RIGHT = 20\r\n"
                                    "EDGE_ENHANCE_TOP = 40\r\n"
                                    "EDGE_ENHANCE_BOTTOM = 5\r\n");
}

// Another program changes a value after the dialog's read (and after the
// last poll): the file holds what the controller has at the Save.
TEST_F(ParamDialogTest, ExportReadsTheControllerInItsOwnHold)
{
    open();
    OtherProgram::writeSettings([](SimSettings &s) { s.edgeRight = 33; });
    exportTo(path("out.conf"));
    EXPECT_EQ(readFile("out.conf"), "EDGE_ENHANCE_ENABLE = 1\r\n"
                                    "EDGE_ENHANCE_LEFT = 10\r\n"
                                    "EDGE_ENHANCE_RIGHT = 33\r\n"
                                    "EDGE_ENHANCE_TOP = 40\r\n"
                                    "EDGE_ENHANCE_BOTTOM = 5\r\n");
}

class ParamDialogExportFails : public ParamDialogTest,
                               public testing::WithParamInterface<const char *> {};

TEST_P(ParamDialogExportFails, SaysSo)
{
    open();
    writeFile("plain.conf", "x\n");
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
    exportTo(path(GetParam()));
    EXPECT_EQ(messages, std::vector<ShownMessage>{kExportFailed});
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({"folder", "plain.conf"}));
    EXPECT_EQ(readFile("plain.conf"), "x\n");
}

INSTANTIATE_TEST_SUITE_P(Places, ParamDialogExportFails,
                         testing::Values("no/such/folder/out.conf", "plain.conf/out.conf",
                                         "folder"));

// The folder takes no temporary file (a name as long as names may be, so
// none can be made from it), the file itself can be rewritten in place.
TEST_F(ParamDialogTest, ExportWhereOnlyTheFileItselfCanBeWrittenSaysNothing)
{
    open();
    const std::string longest = std::string(255 - 5, 'e') + ".conf";
    writeFile(longest.c_str(), "EDGE_ENHANCE_ENABLE = 0\r\n");
    exportTo(path(longest.c_str()));
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(readFile(longest.c_str()), kControllerFile);
}

// ---------------------------------------------------------------- load

TEST_F(ParamDialogTest, LoadShowsTheFileAndSendsNothing)
{
    open();
    // Hand-written: any order and case, LF ends, spaces, unrelated lines.
    writeFile("a.conf", "# edge values\n"
                        "edge_enhance_bottom=100\n"
                        "  EDGE_ENHANCE_LEFT   =   10  \n"
                        "THRESHOLD = 40\n"
                        "Edge_Enhance_Right = 99\n"
                        "EDGE_ENHANCE_TOP = 40\n"
                        "EDGE_ENHANCE_ENABLE = 0\n");
    load(path("a.conf"));

    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].kind, FileRequest::Kind::OpenExisting);
    EXPECT_EQ(requests[0].parent, dialog.get());
    EXPECT_EQ(requests[0].caption, "Open Configuration File.");
    EXPECT_EQ(requests[0].directory, ".");
    EXPECT_EQ(requests[0].filter, "Configuration Files(*.conf)");

    EXPECT_EQ(values(), QStringList({"0", "10", "99", "40", "100"}));
    EXPECT_EQ(colours(), std::vector<Colour>({Colour::Red, Colour::White, Colour::Red,
                                              Colour::White, Colour::Red}));
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(settingsWrites().empty());
    EXPECT_EQ(recordEdge(&ControllerState::edgeRight), 20);
}

TEST_F(ParamDialogTest, SecondLoadAloneDecidesTheCells)
{
    open();
    writeFile("a.conf", "EDGE_ENHANCE_ENABLE = 0\r\nEDGE_ENHANCE_LEFT = 1\r\n"
                        "EDGE_ENHANCE_RIGHT = 2\r\nEDGE_ENHANCE_TOP = 3\r\n"
                        "EDGE_ENHANCE_BOTTOM = 4\r\n");
    writeFile("b.conf", "EDGE_ENHANCE_ENABLE = 1\r\nEDGE_ENHANCE_LEFT = 10\r\n"
                        "EDGE_ENHANCE_RIGHT = 70\r\nEDGE_ENHANCE_TOP = 80\r\n"
                        "EDGE_ENHANCE_BOTTOM = 90\r\n");
    load(path("a.conf"));
    load(path("b.conf"));
    EXPECT_EQ(values(), QStringList({"1", "10", "70", "80", "90"}));
    EXPECT_EQ(colours(), std::vector<Colour>({Colour::White, Colour::White, Colour::Red,
                                              Colour::Red, Colour::Red}));
    EXPECT_TRUE(messages.empty());
}

TEST_F(ParamDialogTest, CancelledSecondLoadKeepsTheFirstFile)
{
    open();
    writeFile("a.conf", "EDGE_ENHANCE_ENABLE = 0\r\nEDGE_ENHANCE_LEFT = 1\r\n"
                        "EDGE_ENHANCE_RIGHT = 2\r\nEDGE_ENHANCE_TOP = 3\r\n"
                        "EDGE_ENHANCE_BOTTOM = 4\r\n");
    load(path("a.conf"));
    load(QString());
    EXPECT_EQ(messages, std::vector<ShownMessage>{kNoFile});
    EXPECT_EQ(values(), QStringList({"0", "1", "2", "3", "4"}));
    EXPECT_EQ(colours(), std::vector<Colour>(5, Colour::Red));
    EXPECT_EQ(requests.size(), 2u);
}

TEST_F(ParamDialogTest, CancelledExportWritesNothing)
{
    open();
    type(Left, "55");
    exportTo(QString());
    EXPECT_EQ(messages, std::vector<ShownMessage>{kNoFile});
    EXPECT_EQ(value(Left), "55");
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

// ---------------------------------------------------------------- closing

// Holds the controller thread inside a job of its own until released (also
// when a test fails half way), so the test decides what is queued behind it.
class ControllerHold {
public:
    ControllerHold()
    {
        std::shared_future<void> released = release_.get_future().share();
        ControllerThread::instance().post(&owner_, [released] { released.wait(); });
    }
    ~ControllerHold() { release(); }
    void release()
    {
        if (!released_)
            release_.set_value();
        released_ = true;
    }

private:
    QObject owner_;
    std::promise<void> release_;
    bool released_ = false;
};

// A DownLoad and an Export the user asked for are the program's: closing
// the dialog while they wait drops neither, and the file holds the values
// the DownLoad left.
TEST_F(ParamDialogTest, ClosingKeepsTheDownLoadAndTheExport)
{
    open();
    type(Left, "55");
    {
        ControllerHold hold;
        dialog->downloadButton()->click();
        answers.push_back(path("out.conf"));
        dialog->exportButton()->click();
        dialog.reset();
    }
    settle();
    EXPECT_EQ(simController().settings().edgeLeft, 55);
    EXPECT_EQ(recordEdge(&ControllerState::edgeLeft), 55);
    EXPECT_EQ(readFile("out.conf"),
              "EDGE_ENHANCE_ENABLE = 1\r\nEDGE_ENHANCE_LEFT = 55\r\nEDGE_ENHANCE_RIGHT = 20\r\n"
              "EDGE_ENHANCE_TOP = 40\r\nEDGE_ENHANCE_BOTTOM = 5\r\n");
    EXPECT_TRUE(messages.empty());
}

// An Export that cannot be written after its dialog closed is still said.
TEST_F(ParamDialogTest, AnExportThatFailsAfterTheDialogClosedIsSaid)
{
    open();
    {
        ControllerHold hold;
        answers.push_back(path("missing-folder/out.conf"));
        dialog->exportButton()->click();
        dialog.reset();
    }
    settle();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "The Configuration File could not be saved.");
}

// The dialog closes while its status read is on the wire: the read ends as
// it would have, and its result is not delivered to the dialog that is gone.
TEST_F(ParamDialogTest, ClosingDuringTheOpeningReadLetsItFinish)
{
    std::promise<void> onTheWire;
    std::promise<void> released;
    std::shared_future<void> release = released.get_future().share();
    SimConfig config = controller();
    config.replyOverride = [&onTheWire, release](std::uint8_t command, int fetchIndex,
                                                 SimReport &) {
        if (command == kReadStatus && fetchIndex == 0) {
            onTheWire.set_value();
            release.wait();
        }
    };
    resetWorld(config);
    dialog = std::make_unique<ParamDialog>();
    ASSERT_EQ(onTheWire.get_future().wait_for(std::chrono::seconds(30)),
              std::future_status::ready);
    dialog.reset();
    released.set_value();
    settle();
    EXPECT_EQ(simController().getFeatureCount(), 1);
    EXPECT_EQ(recordEdge(&ControllerState::edgeTop), 40);
    EXPECT_TRUE(messages.empty());
}

struct BadFileCase {
    const char *label;
    std::string contents;
    std::vector<ShownMessage> messages;
    QStringList values;
};

class ParamDialogBadFile : public ParamDialogTest,
                           public testing::WithParamInterface<BadFileCase> {};

// Cells a file cannot fill get the controller's value back after a warning.
TEST_P(ParamDialogBadFile, RejectsCellsAndRestoresThem)
{
    open();
    writeFile("bad.conf", GetParam().contents);
    load(path("bad.conf"));
    EXPECT_EQ(messages, GetParam().messages);
    EXPECT_EQ(values(), GetParam().values);
    EXPECT_TRUE(settingsWrites().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Files, ParamDialogBadFile,
    testing::Values(
        BadFileCase{"missing_right",
                    "EDGE_ENHANCE_ENABLE = 0\nEDGE_ENHANCE_LEFT = 11\n"
                    "EDGE_ENHANCE_TOP = 33\nEDGE_ENHANCE_BOTTOM = 44\n",
                    {warning(kEdgeNotANumberMessage)},
                    {"0", "11", "20", "33", "44"}},
        BadFileCase{"left_out_of_range_and_enable_two",
                    "EDGE_ENHANCE_ENABLE = 2\nEDGE_ENHANCE_LEFT = 150\n"
                    "EDGE_ENHANCE_RIGHT = 22\nEDGE_ENHANCE_TOP = 33\nEDGE_ENHANCE_BOTTOM = 44\n",
                    {warning(kEnableRange), warning(kEdgeRange)},
                    {"1", "10", "22", "33", "44"}},
        BadFileCase{"value_without_digits",
                    "EDGE_ENHANCE_ENABLE = 1\nEDGE_ENHANCE_LEFT = 11\n"
                    "EDGE_ENHANCE_RIGHT = wide\nEDGE_ENHANCE_TOP = 33\nEDGE_ENHANCE_BOTTOM = 44\n",
                    {warning(kEdgeNotANumberMessage)},
                    {"1", "11", "20", "33", "44"}},
        BadFileCase{"empty_file",
                    "",
                    std::vector<ShownMessage>(5, warning(kEdgeNotANumberMessage)),
                    kControllerValues}),
    [](const testing::TestParamInfo<BadFileCase> &info) { return std::string(info.param.label); });

} // namespace
