/*
 * Drives the main window's settings controls against a simulated controller. Each test checks
 * three things: the shared ControllerState record, the commands the window sent, and the settings
 * the controller holds afterwards. The tests cover the foil size Set/Save edit and its warnings, a
 * page switch in the middle of an edit, the filter choice, and the touch reporting box with and
 * without a controller. Each test opens the window, clears the transfer log so that only its own
 * traffic counts, and acts on the widgets directly. It then reads sent() for the commands of one
 * kind.
 */
#include "tests/app/AppTestSupport.h"

#include "link/ControllerState.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTextEdit>

#include <optional>

namespace {

// Compared verbatim with the text of the warning box.
const char *const kInvalid = "Foil Size is invalid.";
const char *const kTooLarge = "Foil Size exceeds the supportted range.";

struct SizeCase {
    // Becomes the instance's test name through PrintTo and the name generator below.
    const char *label;
    QString text;
    int layoutIndex;          // -1: no item selected
    const char *warning;      // nullptr: accepted
    int storedSize;           // foilSize afterwards
    char storedLayout;        // layout afterwards
    bool sends;               // one WriteSettings
};

void PrintTo(const SizeCase &c, std::ostream *out) { *out << c.label; }

// The record starts with 100 and B, as the controller reports them.
const SizeCase kSizeCases[] = {
    {"unchanged", "100", 0, nullptr, 100, 'B', false},
    {"size_and_side", "120", 1, nullptr, 120, 'S', true},
    {"only_side", "100", 1, nullptr, 100, 'S', true},
    {"largest", "300", 0, nullptr, 300, 'B', true},
    {"empty_is_zero", "", 0, nullptr, 0, 'B', true},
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

class FoilSizeSave : public AppTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(FoilSizeSave, ActsOnTheTextAndLayout)
{
    const SizeCase &c = GetParam();
    // Keeps the window so its variant can be cast to MainProgramVariant to read the edit state.
    MainDialog &w = openWindow();
    // Tab index 1 is the page holding the foil size group.
    widget<QTabWidget>("tabWidget")->setCurrentIndex(1);
    auto *button = widget<QPushButton>("pushButtonSizeSet");
    auto *size = widget<QTextEdit>("textFoilSize");
    auto *layout = widget<QComboBox>("comboBoxLayout");
    simController().clearTransferLog();

    // The first click only enters the edit: the button reads Save, both controls are enabled and
    // nothing is written.
    button->click();
    EXPECT_EQ(button->text(), "Save");
    EXPECT_TRUE(static_cast<MainProgramVariant &>(w.variant()).isSizeBeingEdited());
    EXPECT_TRUE(size->isEnabled());
    EXPECT_TRUE(layout->isEnabled());
    EXPECT_TRUE(sent(kCmdWriteSettings).empty()) << "entering the edit sends nothing";

    size->setPlainText(c.text);
    // -1 leaves no layout item selected. With the text unchanged, as in
    // no_layout_item_keeps_layout, the record keeps 'B' and nothing is sent.
    layout->setCurrentIndex(c.layoutIndex);
    button->click();

    // The shared record the window writes into. It is checked for every case, so a refused text
    // must leave 100 and 'B'.
    const ControllerState &state = ControllerState::instance();
    EXPECT_EQ(state.foilSize, c.storedSize);
    EXPECT_EQ(state.layout, c.storedLayout);
    const auto writes = sent(kCmdWriteSettings);
    // A refused text shows one parentless QMessageBox titled Warning, with only Ok. The edit stays
    // open with the typed text in place, and nothing is sent.
    if (c.warning) {
        ASSERT_EQ(dialogs.size(), 1u);
        EXPECT_EQ(dialogs[0].className, "QMessageBox");
        EXPECT_EQ(dialogs[0].title, "Warning");
        EXPECT_EQ(dialogs[0].text, c.warning);
        EXPECT_EQ(dialogs[0].buttons, int(QMessageBox::Ok));
        EXPECT_FALSE(dialogs[0].hasParent);
        // Still editing, with the user's text in place.
        EXPECT_EQ(button->text(), "Save");
        EXPECT_TRUE(static_cast<MainProgramVariant &>(w.variant()).isSizeBeingEdited());
        EXPECT_TRUE(size->isEnabled());
        EXPECT_EQ(size->toPlainText(), c.text);
        EXPECT_TRUE(writes.empty());
        return;
    }
    EXPECT_TRUE(dialogs.empty());
    EXPECT_EQ(button->text(), "Set");
    EXPECT_FALSE(static_cast<MainProgramVariant &>(w.variant()).isSizeBeingEdited());
    EXPECT_FALSE(size->isEnabled());
    EXPECT_FALSE(layout->isEnabled());
    // Values equal to the record's, such as "100" with item 0, are accepted without a write.
    if (!c.sends) {
        EXPECT_TRUE(writes.empty());
        return;
    }
    ASSERT_EQ(writes.size(), 1u);
    // Filter 1 and edges 1, 10, 20, 30, 40 are the controller's starting values. The size goes
    // big-endian: "300" becomes 0x01, 0x2C, and an empty text is taken as 0, giving 0x00, 0x00.
    const std::uint8_t expected[] = {1,  std::uint8_t(c.storedLayout), std::uint8_t(c.storedSize >> 8),
                                     std::uint8_t(c.storedSize & 0xFF), 1, 10, 20, 30, 40};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(writes[0][2 + i], expected[i]) << "byte " << 2 + i;
    EXPECT_EQ(simController().settings().foilSize, c.storedSize);
    EXPECT_EQ(simController().settings().layout, c.storedLayout);
}

// Names each instance by its label, so a failure reads, for example, ".../just_too_large".
INSTANTIATE_TEST_SUITE_P(MainDialog, FoilSizeSave, ::testing::ValuesIn(kSizeCases),
                         [](const auto &info) { return std::string(info.param.label); });

// "3000" is over the range, so it gives the single warning and no write. "250" then saves, with
// one write, and the record holds 250.
TEST_F(AppTest, AFixedTextCanBeSavedAfterAWarning)
{
    openWindow();
    widget<QTabWidget>("tabWidget")->setCurrentIndex(1);
    auto *button = widget<QPushButton>("pushButtonSizeSet");
    auto *size = widget<QTextEdit>("textFoilSize");
    simController().clearTransferLog();
    button->click();
    size->setPlainText("3000");
    button->click();
    size->setPlainText("250");
    button->click();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(button->text(), "Set");
    EXPECT_EQ(ControllerState::instance().foilSize, 250);
    EXPECT_EQ(sent(kCmdWriteSettings).size(), 1u);
}

// Switching the tab away and back redraws the page from the record. The typed 42 and Side give way
// to 100 and Base, while the button stays Save and the size box stays enabled.
TEST_F(AppTest, PageRefreshOverwritesTheEditedTextButKeepsTheEditState)
{
    MainDialog &w = openWindow();
    auto *tabs = widget<QTabWidget>("tabWidget");
    tabs->setCurrentIndex(1);
    widget<QPushButton>("pushButtonSizeSet")->click();
    widget<QTextEdit>("textFoilSize")->setPlainText("42");
    widget<QComboBox>("comboBoxLayout")->setCurrentIndex(1);
    tabs->setCurrentIndex(0);
    tabs->setCurrentIndex(1);
    EXPECT_EQ(text("textFoilSize"), "100");
    EXPECT_EQ(widget<QComboBox>("comboBoxLayout")->currentIndex(), 0);
    EXPECT_TRUE(static_cast<MainProgramVariant &>(w.variant()).isSizeBeingEdited());
    EXPECT_EQ(text("pushButtonSizeSet"), "Save");
    EXPECT_TRUE(widget<QTextEdit>("textFoilSize")->isEnabled());
}

TEST_F(AppTest, ChoosingFilterTwoSendsItWithTheRecordsOtherValues)
{
    openWindow();
    ControllerState &state = ControllerState::instance();
    // Values the record holds but the controller has not been sent yet.
    state.layout = 'S';
    state.foilSize = 0x0203;
    state.edgeLeft = 77;
    simController().clearTransferLog();
    // Item 1 is filter 2. The one write carries 'S', size 0x0203 as bytes 0x02, 0x03, and edge
    // left 77 after the edge enable value 1.
    widget<QComboBox>("comboBox")->setCurrentIndex(1);
    EXPECT_EQ(state.filter, 2);
    const auto writes = sent(kCmdWriteSettings);
    ASSERT_EQ(writes.size(), 1u);
    const std::uint8_t expected[] = {2, 'S', 0x02, 0x03, 1, 77, 20, 30, 40};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(writes[0][2 + i], expected[i]) << "byte " << 2 + i;

    // Going back to item 0 stores filter 1 and sends a second write.
    widget<QComboBox>("comboBox")->setCurrentIndex(0);
    EXPECT_EQ(state.filter, 1);
    EXPECT_EQ(sent(kCmdWriteSettings).size(), 2u);
}

TEST_F(AppTest, ClickingEnableSendsTheNewStateToTheController)
{
    openWindow();
    auto *box = widget<QCheckBox>("checkBoxEnableUSB");
    ASSERT_TRUE(box->isChecked());
    simController().clearTransferLog();
    // The box starts checked. Unchecking it stores 0 in the record and sends one TouchEnable whose
    // byte 2 is 0, and the controller follows. The second click brings all three back to 1.
    box->click();
    EXPECT_EQ(ControllerState::instance().usbEnabled, 0);
    const auto writes = sent(kCmdTouchEnable);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0][2], 0);
    EXPECT_EQ(simController().settings().touchEnable, 0);
    box->click();
    EXPECT_EQ(ControllerState::instance().usbEnabled, 1);
    EXPECT_EQ(simController().settings().touchEnable, 1);
}

TEST_F(AppTest, ClickingEnableWithoutAControllerChangesOnlyTheBoxAndRecord)
{
    SimConfig config;
    config.startUnplugged = true;
    // The simulated controller starts unplugged, so the window opens without a connection.
    startWorld(config);
    openWindow();
    auto *box = widget<QCheckBox>("checkBoxEnableUSB");
    const bool before = box->isChecked();
    box->click();
    EXPECT_NE(box->isChecked(), before);
    // Without a controller, the click still flips the box and the record's usbEnabled follows it.
    // No dialog appears, and the record stays disconnected.
    EXPECT_EQ(ControllerState::instance().usbEnabled != 0, box->isChecked());
    EXPECT_TRUE(dialogs.empty());
    EXPECT_FALSE(ControllerState::instance().connected);
}

}  // namespace
