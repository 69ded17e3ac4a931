// What either program's window sends and opens when its controls are used.
#include "tests/support/WindowTest.h"

#include "app/WindowIcon.h"
#include "link/ControllerState.h"
#include "sim/SimBackend.h"
#include "views/CalibrateArea.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QPointer>

#include <ostream>

namespace {

// The controller's filter 2 shows as item 1 (item = filter − 1). Switching pages and ticking must
// not turn that into a write: filling the box from the controller is not a user choice.
TEST_F(WindowTest, TheFilterBoxShowsTheControllersFilterAndSendsNothing)
{
    SimConfig config = knownController();
    config.settings.filter = 2;
    // Cleared before opening, so a write sent while the window starts would also show up in
    // sent().
    simController().clearTransferLog();
    openWindow(config);
    auto *filter = widget<QComboBox>("comboBox");
    EXPECT_EQ(filter->currentIndex(), 1);
    showPage(MainPage::Advanced);
    showPage(MainPage::Status);
    tick();
    EXPECT_EQ(filter->currentIndex(), 1);
    EXPECT_TRUE(sent(kCmdWriteSettings).empty());
}

// controllerFilter is what the controller holds, chosenItem is the box index picked, and
// sentFilter is chosenItem + 1.
struct FilterCase {
    const char *name;
    int controllerFilter;
    int chosenItem;
    int sentFilter;
};

void PrintTo(const FilterCase &c, std::ostream *out) { *out << c.name; }

class FilterChoice : public WindowTest, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(FilterChoice, SendsTheChosenFilterWithTheControllersOtherSettings)
{
    const FilterCase &c = GetParam();
    SimConfig config = knownController();
    config.settings.filter = c.controllerFilter;
    openWindow(config);
    showPage(MainPage::Advanced);
    // Cleared after opening, so only the write caused by the choice is counted.
    simController().clearTransferLog();

    choose("comboBox", c.chosenItem);
    EXPECT_EQ(record().filter, c.sentFilter);
    const auto writes = sent(kCmdWriteSettings);
    ASSERT_EQ(writes.size(), 1u);
    expectSettingsWrite(writes[0], c.sentFilter);
}

// Each case picks the filter the controller does not hold, so the choice is a real change: item 1
// sends 2 over 1, item 0 sends 1 over 2.
INSTANTIATE_TEST_SUITE_P(MainDialog, FilterChoice,
                         ::testing::Values(FilterCase{"SecondFilter", 1, 1, 2},
                                           FilterCase{"FirstFilter", 2, 0, 1}),
                         CaseName());

// The known controller starts with touch reporting on, hence the checked box.
TEST_F(WindowTest, ClickingEnableSendsTheNewStateToTheController)
{
    openWindow();
    ASSERT_TRUE(widget<QCheckBox>("checkBoxEnableUSB")->isChecked());
    simController().clearTransferLog();
    click("checkBoxEnableUSB");
    EXPECT_EQ(record().usbEnabled, 0);
    const auto writes = sent(kCmdTouchEnable);
    ASSERT_EQ(writes.size(), 1u);
    // Byte 2 of the write carries the new state, 0 for off.
    EXPECT_EQ(writes[0][2], 0);
    EXPECT_EQ(simController().settings().touchEnable, 0);
    click("checkBoxEnableUSB");
    EXPECT_EQ(record().usbEnabled, 1);
    EXPECT_EQ(simController().settings().touchEnable, 1);
}

// With nothing attached, a click still flips the box and the record's usbEnabled, shows no dialog,
// and leaves the record disconnected.
TEST_F(WindowTest, ClickingEnableWithoutAControllerChangesOnlyTheBoxAndRecord)
{
    openWindow(noController());
    auto *box = widget<QCheckBox>("checkBoxEnableUSB");
    const bool before = box->isChecked();
    click("checkBoxEnableUSB");
    EXPECT_NE(box->isChecked(), before);
    EXPECT_EQ(record().usbEnabled != 0, box->isChecked());
    EXPECT_TRUE(dialogs.empty());
    EXPECT_FALSE(record().connected);
}

TEST_F(WindowTest, ButtonsOpenTheirWindowsModallyWithoutParent)
{
    openWindow();
    std::vector<WindowButton> buttons = {{"pushButtonRaw", "RawGraph"}, {"pushButtonGraph", "Graph"}};
    // Raw and Graph are on both forms; each program adds its own buttons, none for the legacy one.
    buttons.insert(buttons.end(), expected().windowButtons.begin(), expected().windowButtons.end());
    for (const WindowButton &b : buttons) {
        // Cleared per button, so index 0 is this button's window.
        dialogs.clear();
        click(b.button);
        ASSERT_EQ(dialogs.size(), 1u) << b.button;
        EXPECT_EQ(dialogs[0].className, b.dialogClass);
        EXPECT_FALSE(dialogs[0].hasParent) << b.button;
        // A new window per click.
        click(b.button);
        EXPECT_EQ(dialogs.size(), 2u) << b.button;
    }
}

// The calibration window exists from construction, without a Qt parent, and stays hidden until the
// button is clicked.
TEST_F(WindowTest, CalibrateButtonStartsTheOwnedCalibrationWindow)
{
    MainDialog &w = openWindow();
    CalibrateArea *calibration = w.calibrationWindow();
    ASSERT_NE(calibration, nullptr);
    EXPECT_EQ(calibration->parent(), nullptr);
    w.show();
    EXPECT_FALSE(calibration->isVisible());
    click("pushButtonCalib");
    EXPECT_TRUE(calibration->isVisible());
    EXPECT_FALSE(w.isVisible()) << "the calibration takes the screen";
    calibration->calStop();
    awaitController();
    EXPECT_FALSE(calibration->isVisible());

    // With no parent, only MainDialog's own teardown can delete it, which the QPointer turning
    // null proves.
    QPointer<CalibrateArea> watched(calibration);
    window.reset();
    EXPECT_TRUE(watched.isNull()) << "the main window deletes its calibration window";
}

TEST_F(WindowTest, WindowIconComesFromLogoOrFallsBackToTheBuiltInPicture)
{
    const QImage builtIn = QIcon(":/ICO/ICO_TITLE").pixmap(QSize(201, 188)).toImage();
    // Missing file.
    openWindow();
    ASSERT_FALSE(builtIn.isNull());
    EXPECT_EQ(window->windowIcon().pixmap(QSize(201, 188)).toImage(), builtIn);
    window.reset();

    // A file that is no picture.
    writeWorkFile("logo.jpg", "not a picture");
    EXPECT_EQ(windowIconFrom("logo.jpg").pixmap(QSize(201, 188)).toImage(), builtIn);

    // A real picture.
    QImage red(32, 32, QImage::Format_RGB32);
    // JPEG compression shifts the stored colour, so the check below uses loose bounds rather than
    // 220 and 0.
    red.fill(QColor(220, 0, 0));
    ASSERT_TRUE(red.save(workPath("logo.jpg"), "JPG"));
    openWindow();
    const QImage icon = window->windowIcon().pixmap(QSize(32, 32)).toImage();
    ASSERT_FALSE(icon.isNull());
    const QColor centre = icon.pixelColor(16, 16);
    EXPECT_GT(centre.red(), 180);
    EXPECT_LT(centre.green(), 60);
}

} // namespace
