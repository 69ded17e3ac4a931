// What only the main program's window has: the foil size group, the full
// settings write it shares with the filter choice, and the parameters
// dialog. Everything both programs' windows do is in tests/window.
#include "tests/support/WindowTest.h"
#include "tests/window/OtherProgram.h"

#include "app/main/MainProgramVariant.h"
#include "dialogs/ModalRunner.h"
#include "link/ControllerState.h"
#include "sim/SimBackend.h"

#include <QAccessible>
#include <QComboBox>
#include <QDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTextEdit>

#include <functional>
#include <ostream>

namespace {

// Adds two helpers to WindowTest: one reads the main variant's edit state and one checks the bytes
// of a settings write. Every test here opens the window with WindowTest's helpers and drives it
// through widget names.
class MainProgramWindow : public WindowTest {
protected:
    // True while the foil size group is in its edit state. The static_cast presumes the window was
    // built with the main program's variant.
    bool sizeBeingEdited() const
    {
        return static_cast<MainProgramVariant &>(window->variant()).isSizeBeingEdited();
    }

    // The settings write's payload from the filter on: filter, layout, foil
    // size (big-endian) and the five edge enhancement values.
    static void expectSettingsPayload(const SimReport &write, const std::vector<std::uint8_t> &payload)
    {
        // Comparison starts at byte 2 of the report, so the two bytes ahead of the filter are not
        // checked. The payload's length sets how far it goes: a 9-byte payload checks report bytes
        // 2 to 10, and each mismatch names its byte.
        for (std::size_t i = 0; i < payload.size(); ++i)
            EXPECT_EQ(write[2 + i], payload[i]) << "byte " << 2 + i;
    }
};

// A screen reader calls each control by what it is, never by what it holds
// ("Filter 1", "Base", a version), and reads the USB picture's state as
// words that follow the controller. On X11 a combo box's name is its
// current item: the label that names it (its Label relation) says what it is.
TEST_F(MainProgramWindow, ScreenReadersHearWhatEachControlIs)
{
    // Opened with a controller attached, so the USB picture starts as Connected.
    openWindow();
    // Reads one accessible text of the named widget. A widget without an accessible interface
    // gives "<not exposed>", so the check fails with a readable value instead of dereferencing
    // null.
    const auto spoken = [this](const char *object, QAccessible::Text text) {
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(widget<QWidget>(object));
        return face != nullptr ? face->text(text).toStdString() : std::string("<not exposed>");
    };
    // For a combo box this takes the Name of the first object in its Label relation, because the
    // box's own Name is its current item. Any other control answers with its own Name, and "<no
    // label>" marks a combo box that no label points at.
    const auto calledBy = [this, &spoken](const char *object) {
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(widget<QWidget>(object));
        if (face != nullptr && face->role() == QAccessible::ComboBox) {
            const auto labels = face->relations(QAccessible::Label);
            return labels.isEmpty() ? std::string("<no label>")
                                    : labels.front().first->text(QAccessible::Name).toStdString();
        }
        return spoken(object, QAccessible::Name);
    };
    // Each object name with the name a screen reader must announce for it. Each control must also
    // carry a non-empty Description.
    const std::pair<const char *, const char *> names[] = {
        {"checkBoxEnableUSB", "Touch reporting"}, {"labelGraph", "USB connection"},
        {"labelFPS", "Report rate"},              {"pushButtonRaw", "Raw sensor data"},
        {"pushButtonCalib", "Calibrate touch area"}, {"pushButtonGraph", "Threshold graph"},
        {"comboBox", "Noise Rejection"},          {"pBUpdate", "Firmware upgrade"},
        {"textFoilSize", "Foil size"},            {"comboBoxLayout", "Layout"},
        {"settingsButton", "Advanced parameters"},
    };
    for (const auto &[object, name] : names) {
        EXPECT_EQ(calledBy(object), name) << object;
        EXPECT_NE(spoken(object, QAccessible::Description), "") << object;
    }
    EXPECT_EQ(spoken("labelGraph", QAccessible::Description), "Connected");
    // While connected, the report rate label's Description is the same as its visible text.
    EXPECT_EQ(spoken("labelFPS", QAccessible::Description), text("labelFPS"));

    // The descriptions follow the controller only after a poll has seen it go: here they read "Not
    // connected" and "N/A", and after a replug and another poll they read "Connected" again.
    simController().unplug();
    poll();
    EXPECT_EQ(spoken("labelGraph", QAccessible::Description), "Not connected");
    EXPECT_EQ(spoken("labelFPS", QAccessible::Description), "N/A");
    simController().replug();
    poll();
    EXPECT_EQ(spoken("labelGraph", QAccessible::Description), "Connected");
}

TEST_F(MainProgramWindow, TheFoilSizeGroupStartsLockedWithItsTwoLayouts)
{
    // Without a controller, the layout box already holds its two items, but it and the size box
    // stay disabled until the user presses Set.
    openWindow(noController());
    auto *layout = widget<QComboBox>("comboBoxLayout");
    ASSERT_EQ(layout->count(), 2);
    EXPECT_EQ(layout->itemText(0), "Base");
    EXPECT_EQ(layout->itemText(1), "Side");
    EXPECT_FALSE(layout->isEnabled());

    auto *size = widget<QTextEdit>("textFoilSize");
    EXPECT_FALSE(size->isEnabled());
    // The size box takes only plain text and never scrolls, so its whole content is the number the
    // Save step parses.
    EXPECT_FALSE(size->acceptRichText());
    EXPECT_EQ(size->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(size->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_FALSE(sizeBeingEdited());
}

TEST_F(MainProgramWindow, LossAndReturnRedrawTheFoilSizeGroup)
{
    // Unplugging clears the size text and leaves no layout item selected (index -1). The replug's
    // poll shows the controller's 100 and Base (item 0) again.
    openWindow();
    simController().unplug();
    poll();
    EXPECT_EQ(text("textFoilSize"), "");
    EXPECT_EQ(widget<QComboBox>("comboBoxLayout")->currentIndex(), -1);

    simController().replug();
    poll();
    EXPECT_EQ(text("textFoilSize"), "100");
    EXPECT_EQ(widget<QComboBox>("comboBoxLayout")->currentIndex(), 0);
}

TEST_F(MainProgramWindow, TheAdvancedPageShowsTheControllersLayoutAndSizeAndSendsNothing)
{
    // A controller holding layout 'S' and size 260 selects item 1 (Side) and shows "260".
    // Switching to the advanced page redraws the same values and must not write settings.
    SimConfig config = knownController();
    config.settings.filter = 2;
    config.settings.layout = 'S';
    config.settings.foilSize = 260;
    openWindow(config);
    EXPECT_EQ(widget<QComboBox>("comboBoxLayout")->currentIndex(), 1);
    EXPECT_EQ(text("textFoilSize"), "260");
    showPage(MainPage::Advanced);
    EXPECT_EQ(text("textFoilSize"), "260");
    EXPECT_TRUE(sent(kCmdWriteSettings).empty());
}

// Each write carries what the user changed over what the controller holds
// when it is sent, read in the same hold of the lock: another program's
// change since the window's last poll goes back as that program left it.
struct ChangeCase {
    // Printed as the test's name through PrintTo and CaseName.
    const char *name;
    std::function<void(SimSettings &)> elsewhere;  // after the window's last poll
    // Takes the fixture by reference, so it can use the helpers UserChange makes public.
    std::function<void(class UserChange &)> act;
    std::vector<std::uint8_t> payload;  // from the filter on
};

// Lets gtest print a case by its name instead of dumping its fields.
void PrintTo(const ChangeCase &c, std::ostream *out) { *out << c.name; }

// Makes choose, click and widget public, so the case lambdas and saveSize, which live outside the
// fixture, can drive the window.
class UserChange : public MainProgramWindow, public ::testing::WithParamInterface<ChangeCase> {
public:
    using WindowTest::choose;
    using WindowTest::click;
    using WindowTest::widget;
};

TEST_P(UserChange, ChangesOnlyWhatTheUserChanged)
{
    const ChangeCase &c = GetParam();
    openWindow();
    showPage(MainPage::Advanced);
    // The other program writes the controller under its own lock after the window's last poll, so
    // the values the window last showed are stale when the user acts.
    OtherProgram::writeSettings(c.elsewhere);
    // Cleared here so that only the traffic the user's action causes is counted.
    simController().clearTransferLog();
    c.act(*this);
    // Waits until the window's queued work has reached the controller before the writes are
    // counted.
    awaitController();
    const auto writes = sent(kCmdWriteSettings);
    ASSERT_EQ(writes.size(), 1u);
    expectSettingsPayload(writes[0], c.payload);
    // The write followed a status read of its own.
    const auto reads = sent(kCmdReadStatus);
    // Only checks that some status read happened; the order of the read and the write is not
    // checked here.
    ASSERT_FALSE(reads.empty());
}

// The first click enters the edit and the second saves. The text and the layout item are both set
// in between, so Save sees both.
void saveSize(UserChange &t, const char *size, int layoutIndex)
{
    t.click("pushButtonSizeSet");
    t.widget<QTextEdit>("textFoilSize")->setPlainText(QString::fromLatin1(size));
    t.choose("comboBoxLayout", layoutIndex);
    t.click("pushButtonSizeSet");
}

// A value counts as changed only when it differs from what the window showed. In
// LayoutAloneKeepsAnotherProgramsSize the text stays at the shown "100", so the size goes out as
// the controller's 150 while the layout becomes 'S'. In SizeAloneKeepsAnotherProgramsLayout item 0
// matches what was shown, so the controller's 'S' is kept.
INSTANTIATE_TEST_SUITE_P(
    MainDialog, UserChange,
    ::testing::Values(
        ChangeCase{"FilterKeepsAnotherProgramsSizeAndEdges",
                   [](SimSettings &s) {
                       // 0x0203 is 515. It travels big-endian as 0x02, 0x03, and edgeLeft 77
                       // follows the edge enable value 1 in the payload.
                       s.foilSize = 0x0203;
                       s.edgeLeft = 77;
                   },
                   [](UserChange &t) { t.choose("comboBox", 1); },
                   {2, 'B', 0x02, 0x03, 1, 77, 20, 30, 40}},
        ChangeCase{"SizeSaveKeepsAnotherProgramsFilter",
                   [](SimSettings &s) { s.filter = 2; },
                   [](UserChange &t) { saveSize(t, "120", 0); },
                   {2, 'B', 0x00, 120, 1, 10, 20, 30, 40}},
        ChangeCase{"LayoutAloneKeepsAnotherProgramsSize",
                   [](SimSettings &s) { s.foilSize = 150; },
                   [](UserChange &t) { saveSize(t, "100", 1); },
                   {1, 'S', 0x00, 150, 1, 10, 20, 30, 40}},
        ChangeCase{"SizeAloneKeepsAnotherProgramsLayout",
                   [](SimSettings &s) { s.layout = 'S'; },
                   [](UserChange &t) { saveSize(t, "120", 0); },
                   {1, 'S', 0x00, 120, 1, 10, 20, 30, 40}}),
    CaseName());

// Compared verbatim with the warning box's text.
const char *const kInvalid = "Foil Size is invalid.";
const char *const kTooLarge = "Foil Size exceeds the supportted range.";

struct SizeCase {
    const char *name;
    QString text;
    // choose with -1 clears the selection instead of picking an item.
    int layoutIndex;      // -1: no item selected
    const char *warning;  // nullptr: accepted
    int storedSize;       // foilSize afterwards
    char storedLayout;    // layout afterwards
    bool sends;           // one WriteSettings
};

void PrintTo(const SizeCase &c, std::ostream *out) { *out << c.name; }

// The record starts with 100 and B, as the controller reports them.
const SizeCase kSizeCases[] = {
    {"unchanged", "100", 0, nullptr, 100, 'B', false},
    {"size_and_side", "120", 1, nullptr, 120, 'S', true},
    {"only_side", "100", 1, nullptr, 100, 'S', true},
    {"largest", "300", 0, nullptr, 300, 'B', true},
    {"empty", "", 0, kInvalid, 100, 'B', false},
    {"leading_zeros", "007", 0, nullptr, 7, 'B', true},
    {"no_layout_item_keeps_layout", "100", -1, nullptr, 100, 'B', false},
    {"just_too_large", "301", 0, kTooLarge, 100, 'B', false},
    {"eleven_nines", "99999999999", 1, kTooLarge, 100, 'B', false},
    {"forty_digits", QString(40, QLatin1Char('9')), 0, kTooLarge, 100, 'B', false},
    {"letter", "12a", 0, kInvalid, 100, 'B', false},
    {"minus", "-5", 0, kInvalid, 100, 'B', false},
    {"plus", "+5", 0, kInvalid, 100, 'B', false},
    {"decimal_point", "1.5", 1, kInvalid, 100, 'B', false},
    {"leading_space", " 12", 0, kInvalid, 100, 'B', false},
    {"line_break", "12\n", 0, kInvalid, 100, 'B', false},
    {"non_ascii_digit", QString::fromUtf8("\xd9\xa1\xd9\xa2"), 0, kInvalid, 100, 'B', false},
};

// Each SizeCase runs once. The field comments give what must hold after Save, starting from the
// 100 and 'B' the controller reports.
class FoilSizeSave : public MainProgramWindow, public ::testing::WithParamInterface<SizeCase> {};

// For example, "300" is the largest size accepted and "301" raises the too-large warning. "007" is
// read as 7, while a sign, a point, a space or a line break makes the text invalid.
TEST_P(FoilSizeSave, ActsOnTheTextAndLayout)
{
    const SizeCase &c = GetParam();
    openWindow();
    showPage(MainPage::Advanced);
    auto *button = widget<QPushButton>("pushButtonSizeSet");
    auto *size = widget<QTextEdit>("textFoilSize");
    auto *layout = widget<QComboBox>("comboBoxLayout");
    // Cleared after the page is shown, so the page's own reads do not count against the edit.
    simController().clearTransferLog();

    // Entering the edit turns the button into Save and enables both controls, without any command.
    click("pushButtonSizeSet");
    EXPECT_EQ(button->text(), "Save");
    EXPECT_TRUE(sizeBeingEdited());
    EXPECT_TRUE(size->isEnabled());
    EXPECT_TRUE(layout->isEnabled());
    EXPECT_TRUE(sent(kCmdWriteSettings).empty()) << "entering the edit sends nothing";

    size->setPlainText(c.text);
    choose("comboBoxLayout", c.layoutIndex);
    click("pushButtonSizeSet");

    // Checked for every case, so a refused text must leave the record at 100 and 'B'.
    EXPECT_EQ(record().foilSize, c.storedSize);
    EXPECT_EQ(record().layout, c.storedLayout);
    const auto writes = sent(kCmdWriteSettings);
    // A refused text shows one QMessageBox with no parent, titled Warning and offering only Ok.
    // The group stays in its edit with the user's text untouched, so it can be corrected and saved
    // again.
    if (c.warning) {
        ASSERT_EQ(dialogs.size(), 1u);
        EXPECT_EQ(dialogs[0].className, "QMessageBox");
        EXPECT_EQ(dialogs[0].title, "Warning");
        EXPECT_EQ(dialogs[0].text, c.warning);
        EXPECT_EQ(dialogs[0].buttons, int(QMessageBox::Ok));
        EXPECT_FALSE(dialogs[0].hasParent);
        // Still editing, with the user's text in place.
        EXPECT_EQ(button->text(), "Save");
        EXPECT_TRUE(sizeBeingEdited());
        EXPECT_TRUE(size->isEnabled());
        EXPECT_EQ(size->toPlainText(), c.text);
        EXPECT_TRUE(writes.empty());
        return;
    }
    // Any accepted text locks the group again and turns the button back to Set, whether or not
    // anything is sent.
    EXPECT_TRUE(dialogs.empty());
    EXPECT_EQ(button->text(), "Set");
    EXPECT_FALSE(sizeBeingEdited());
    EXPECT_FALSE(size->isEnabled());
    EXPECT_FALSE(layout->isEnabled());
    // For example, "100" with item 0, or "100" with no item selected, changes nothing, so no write
    // goes out.
    if (!c.sends) {
        EXPECT_TRUE(writes.empty());
        return;
    }
    ASSERT_EQ(writes.size(), 1u);
    // Filter 1 and edge values 1, 10, 20, 30, 40 are what the controller started with. The size
    // goes big-endian: 300 becomes 0x01, 0x2C and 7 becomes 0x00, 0x07.
    expectSettingsPayload(writes[0], {1, std::uint8_t(c.storedLayout), std::uint8_t(c.storedSize >> 8),
                                      std::uint8_t(c.storedSize & 0xFF), 1, 10, 20, 30, 40});
    EXPECT_EQ(simController().settings().foilSize, c.storedSize);
    EXPECT_EQ(simController().settings().layout, c.storedLayout);
}

INSTANTIATE_TEST_SUITE_P(MainDialog, FoilSizeSave, ::testing::ValuesIn(kSizeCases), CaseName());

// "3000" is over the range, so it raises the one warning and sends nothing. The corrected "250" is
// then saved with a single write, and the record holds 250.
TEST_F(MainProgramWindow, AFixedTextCanBeSavedAfterAWarning)
{
    openWindow();
    showPage(MainPage::Advanced);
    auto *size = widget<QTextEdit>("textFoilSize");
    simController().clearTransferLog();
    click("pushButtonSizeSet");
    size->setPlainText("3000");
    click("pushButtonSizeSet");
    size->setPlainText("250");
    click("pushButtonSizeSet");
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(text("pushButtonSizeSet"), "Set");
    EXPECT_EQ(record().foilSize, 250);
    EXPECT_EQ(sent(kCmdWriteSettings).size(), 1u);
}

// Every status redraws the page; what the user is typing stays until Save.
TEST_F(MainProgramWindow, PollsKeepTheEditedTextAndLayout)
{
    // Neither a status tick nor switching pages away and back may overwrite the typed "42" and
    // Side, or end the edit.
    openWindow();
    showPage(MainPage::Advanced);
    click("pushButtonSizeSet");
    widget<QTextEdit>("textFoilSize")->setPlainText("42");
    choose("comboBoxLayout", 1);
    tick();
    showPage(MainPage::Status);
    showPage(MainPage::Advanced);
    EXPECT_EQ(text("textFoilSize"), "42");
    EXPECT_EQ(widget<QComboBox>("comboBoxLayout")->currentIndex(), 1);
    EXPECT_TRUE(sizeBeingEdited());
    EXPECT_EQ(text("pushButtonSizeSet"), "Save");
    EXPECT_TRUE(widget<QTextEdit>("textFoilSize")->isEnabled());

    click("pushButtonSizeSet");
    // The tick after Save reads the controller back, and it now shows the saved 42.
    tick();
    EXPECT_EQ(text("textFoilSize"), "42");
    EXPECT_EQ(simController().settings().foilSize, 42);
    EXPECT_EQ(simController().settings().layout, 'S');
}

// The modal hook records the dialog's size, then rejects it, so the modal call returns at once
// instead of waiting for a user.
TEST_F(MainProgramWindow, ParametersDialogIsCentredOnTheDesktop)
{
    openWindow();
    QSize dialogSize;
    setModalHook([&](QDialog &dialog) {
        dialogSize = dialog.size();
        recordDialog(dialog);
        dialog.reject();
    });
    click("settingsButton");
    ASSERT_EQ(dialogs.size(), 1u);
    // Uses only the width and height of the primary screen's virtual geometry, not its origin. For
    // a 1920x1080 desktop and a 400x300 dialog, the expected corner is (760, 390).
    const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();
    EXPECT_EQ(dialogs[0].position, QPoint((desktop.width() - dialogSize.width()) / 2,
                                          (desktop.height() - dialogSize.height()) / 2));
}

} // namespace
