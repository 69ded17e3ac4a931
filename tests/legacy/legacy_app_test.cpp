// The older program's main window against the simulated controller, and the
// program itself started twice.
#include "dialogs/ModalRunner.h"
#include "app/MainDialog.h"
#include "link/ControllerState.h"
#include "sim/SimBackend.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WindowTest.h"
#include "update/ServerSettings.h"
#include "update/UpdateCheckThread.h"
#include "update/UpdateThread.h"
#include "views/CalibrateArea.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QMetaMethod>
#include <QPixmap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr std::uint8_t kCmdTouchEnable = 0x01;
constexpr std::uint8_t kCmdWriteSettings = 0x0F;
constexpr std::uint8_t kCmdReadStatus = 0x50;

constexpr int kSettingsPage = 0;
constexpr int kAdvancedPage = 1;
constexpr int kAboutPage = 2;
constexpr int kCustomPage = 3;

SimConfig kvb()
{
    SimConfig c;
    c.product = SimProduct::KVB;
    return c;
}

SimConfig kvbUnplugged()
{
    SimConfig c = kvb();
    c.startUnplugged = true;
    return c;
}

ControllerState &state() { return ControllerState::instance(); }

// The shared window fixture with the one product this program knows; the
// window also reads "kvctrl.conf" from the working directory.
class LegacyWindowTest : public WindowTest<MainDialog> {
protected:
    LegacyWindowTest() : WindowTest<MainDialog>(kvb()) {}

    std::string text(const char *name) const
    {
        QObject *o = window->findChild<QObject *>(QString::fromLatin1(name));
        if (auto *label = qobject_cast<QLabel *>(o))
            return label->text().toStdString();
        if (auto *button = qobject_cast<QAbstractButton *>(o))
            return button->text().toStdString();
        ADD_FAILURE() << name << " has no text";
        return {};
    }

    void showPage(int index) { widget<QTabWidget>("tabWidget")->setCurrentIndex(index); }

    void writeWorkFile(const char *name, const QByteArray &content) const
    {
        QFile file(workPath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    bool workFileExists(const char *name) const { return QFile::exists(workPath(name)); }

    // Lets a worker finish and its queued done() reach the window.
    static void settle(QThread *thread)
    {
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(thread->wait(30000));
            QCoreApplication::processEvents();
        }
    }
};

// ---------------------------------------------------------------- layout

struct Placed {
    const char *name;
    const char *className;
    const char *parent;
    QRect geometry;
    int pointSize; // 0: the default font
};

void PrintTo(const Placed &p, std::ostream *out) { *out << p.name; }

const Placed kPlacedWidgets[] = {
    {"tabWidget", "QTabWidget", "MainDialog", {0, 0, 311, 251}, 0},
    {"groupBox", "QGroupBox", "tabSettings", {10, 20, 281, 61}, 0},
    {"checkBoxEnableUSB", "QCheckBox", "groupBox", {180, 26, 91, 20}, 8},
    {"labelFPS", "QLabel", "groupBox", {90, 26, 81, 20}, 8},
    {"labelGraph", "QLabel", "groupBox", {13, 25, 61, 21}, 0},
    {"groupBox_3", "QGroupBox", "tabSettings", {10, 130, 281, 71}, 0},
    {"pushButtonRaw", "QPushButton", "groupBox_3", {10, 30, 81, 21}, 8},
    {"pushButtonGraph", "QPushButton", "groupBox_3", {191, 30, 81, 23}, 8},
    {"pushButtonCalib", "QPushButton", "groupBox_3", {100, 30, 81, 23}, 8},
    {"groupBox_5", "QGroupBox", "tabAdvanced", {10, 20, 281, 61}, 0},
    {"comboBox", "QComboBox", "groupBox_5", {40, 19, 211, 22}, 0},
    {"groupBox_6", "QGroupBox", "tabAdvanced", {10, 90, 281, 61}, 0},
    {"pBUpdate", "QPushButton", "groupBox_6", {40, 20, 211, 23}, 7},
    {"groupBox_2", "QGroupBox", "tabCustom", {10, 20, 281, 61}, 0},
    {"labelUart", "QLabel", "groupBox_2", {20, 19, 201, 31}, 0},
    {"verticalLayoutWidget", "QWidget", "tabAbout", {10, 10, 141, 206}, 0},
    {"verticalLayoutWidget_2", "QWidget", "tabAbout", {160, 10, 141, 201}, 0},
};

class PlacedWidget : public LegacyWindowTest, public ::testing::WithParamInterface<Placed> {};

TEST_P(PlacedWidget, HasItsClassParentGeometryAndFont)
{
    const Placed &p = GetParam();
    openWindow();
    QWidget *w = widget<QWidget>(p.name);
    ASSERT_NE(w, nullptr);
    EXPECT_STREQ(w->metaObject()->className(), p.className);
    ASSERT_NE(w->parentWidget(), nullptr);
    EXPECT_EQ(w->parentWidget()->objectName().toStdString(), p.parent);
    EXPECT_EQ(w->geometry(), p.geometry);
    if (p.pointSize)
        EXPECT_EQ(w->font().pointSize(), p.pointSize);
    else
        EXPECT_EQ(w->font().pointSize(), window->font().pointSize());
}

INSTANTIATE_TEST_SUITE_P(LegacyMainDialog, PlacedWidget, ::testing::ValuesIn(kPlacedWidgets),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(LegacyWindowTest, HasNoFoilSizeAndNoParametersGroup)
{
    openWindow();
    for (const char *name : {"groupBox_7", "textFoilSize", "label_6", "comboBoxLayout", "label_7",
                             "pushButtonSizeSet", "groupBox_8", "settingsButton"})
        EXPECT_EQ(window->findChild<QObject *>(QString::fromLatin1(name)), nullptr) << name;
    // The Advanced page holds its two groups and nothing else.
    auto *advanced = widget<QWidget>("tabAdvanced");
    ASSERT_NE(advanced, nullptr);
    std::vector<std::string> groups;
    for (QGroupBox *g : advanced->findChildren<QGroupBox *>(Qt::FindDirectChildrenOnly))
        groups.push_back(g->objectName().toStdString());
    std::sort(groups.begin(), groups.end());
    EXPECT_EQ(groups, (std::vector<std::string>{"groupBox_5", "groupBox_6"}));
}

TEST_F(LegacyWindowTest, StartsWithItsOwnTabOrderAndTexts)
{
    resetWorld(kvbUnplugged());
    MainDialog &w = openWindow();
    EXPECT_EQ(w.objectName(), "MainDialog");
    EXPECT_EQ(w.windowTitle(), "Korvia Controller");
    EXPECT_EQ(w.windowModality(), Qt::WindowModal);
    EXPECT_TRUE(w.isModal());
    EXPECT_EQ(w.size(), QSize(309, 246));
    EXPECT_EQ(w.minimumSize(), QSize(309, 246));
    EXPECT_EQ(w.maximumSize(), QSize(309, 246));

    auto *tabs = widget<QTabWidget>("tabWidget");
    ASSERT_EQ(tabs->count(), 4);
    const char *pages[][2] = {{"tabSettings", "Settings"},
                              {"tabAdvanced", "Advanced"},
                              {"tabAbout", "About"},
                              {"tabCustom", "Custom"}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(tabs->widget(i)->objectName().toStdString(), pages[i][0]);
        EXPECT_EQ(tabs->tabText(i).toStdString(), pages[i][1]);
    }
    EXPECT_EQ(tabs->currentIndex(), kSettingsPage);

    const std::pair<const char *, const char *> titles[] = {
        {"groupBox", "Status"},         {"groupBox_3", "Test"},
        {"groupBox_5", "Noise Rejection"}, {"groupBox_6", "Firmware Upgrade"},
        {"groupBox_2", "Uart"},
    };
    for (const auto &[name, title] : titles)
        EXPECT_EQ(widget<QGroupBox>(name)->title().toStdString(), title) << name;

    const std::pair<const char *, const char *> texts[] = {
        {"checkBoxEnableUSB", "Enabled"}, {"labelFPS", "N/A"},       {"labelGraph", ""},
        {"pushButtonRaw", "Raw"},         {"pushButtonGraph", "Graph"},
        {"pushButtonCalib", "Calibrate"}, {"pBUpdate", ""},          {"labelUart", ""},
    };
    for (const auto &[name, expected] : texts)
        EXPECT_EQ(text(name), expected) << name;

    auto *filter = widget<QComboBox>("comboBox");
    ASSERT_EQ(filter->count(), 2);
    EXPECT_EQ(filter->itemText(0), "Filter 1");
    EXPECT_EQ(filter->itemText(1), "Filter 2");
    EXPECT_FALSE(widget<QPushButton>("pBUpdate")->isEnabled());
}

struct Column {
    const char *layoutWidget;
    std::vector<std::pair<const char *, const char *>> labels; // name, initial text
};

TEST_F(LegacyWindowTest, AboutColumnsNameTheProductAndShowLowerCaseNotAvailable)
{
    resetWorld(kvbUnplugged());
    openWindow();
    const Column columns[] = {
        {"verticalLayoutWidget",
         {{"label_13", "Product Name"},
          {"label_product_name", "Korvia"},
          {"label_16", ""},
          {"label_17", "Firmware Version"},
          {"labelFirmwareVersion", "n/a"},
          {"label_19", ""},
          {"label_20", "Controller Version"},
          {"labelControllerVersion", "n/a"}}},
        {"verticalLayoutWidget_2",
         {{"label", "Touch Points"},
          {"labelTouchPoints", "n/a"},
          {"label_4", ""},
          {"label_2", "Layout"},
          {"labelLayout", "n/a"},
          {"label_3", ""},
          {"label_5", "ID"},
          {"label_ID", ""}}},
    };
    for (const Column &c : columns) {
        SCOPED_TRACE(c.layoutWidget);
        auto *holder = widget<QWidget>(c.layoutWidget);
        ASSERT_NE(holder, nullptr);
        auto *layout = qobject_cast<QVBoxLayout *>(holder->layout());
        ASSERT_NE(layout, nullptr);
        ASSERT_EQ(layout->count(), int(c.labels.size()) + 1);
        for (int i = 0; i < int(c.labels.size()); ++i) {
            auto *label = qobject_cast<QLabel *>(layout->itemAt(i)->widget());
            ASSERT_NE(label, nullptr) << i;
            EXPECT_EQ(label->objectName().toStdString(), c.labels[i].first);
            EXPECT_EQ(label->text().toStdString(), c.labels[i].second) << c.labels[i].first;
        }
        EXPECT_NE(layout->itemAt(int(c.labels.size()))->spacerItem(), nullptr);
    }
}

TEST_F(LegacyWindowTest, KeyboardFocusMovesThroughTheRemainingControls)
{
    MainDialog &w = openWindow();
    const char *order[] = {"tabWidget",      "checkBoxEnableUSB", "pushButtonRaw", "pushButtonGraph",
                           "pushButtonCalib", "comboBox",         "pBUpdate"};
    std::vector<std::string> met;
    for (QWidget *next = w.nextInFocusChain(); next && next != &w; next = next->nextInFocusChain()) {
        const std::string name = next->objectName().toStdString();
        if (std::find(std::begin(order), std::end(order), name) != std::end(order))
            met.push_back(name);
    }
    EXPECT_EQ(met, std::vector<std::string>(std::begin(order), std::end(order)));
}

TEST(LegacyMainDialogClass, DeclaresItsTenSlotsInOrderWithoutArguments)
{
    const QMetaObject &meta = MainDialog::staticMetaObject;
    std::vector<std::string> slotNames;
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        const QMetaMethod method = meta.method(i);
        if (method.methodType() != QMetaMethod::Slot)
            continue;
        slotNames.push_back(method.name().toStdString());
        EXPECT_EQ(method.parameterCount(), 0) << slotNames.back();
    }
    EXPECT_EQ(slotNames, (std::vector<std::string>{
                             "switchSet", "detectDriverStatus", "checkBoxUSBClicked", "reSetFPS",
                             "newGraph", "newRaw", "UpdateFWStart", "UpdateFWEnd",
                             "UpdateCheckEnd", "AdvancedSelectFilter"}));
}

// ---------------------------------------------------------------- status

TEST_F(LegacyWindowTest, KnownProductShowsConnectedWithItsValues)
{
    MainDialog &w = openWindow();
    EXPECT_TRUE(state().connected);
    EXPECT_TRUE(workFileExists("VeC.log"));
    EXPECT_TRUE(showsImage(widget<QLabel>("labelGraph"), ":/USB/USB_ACTIVE"));
    EXPECT_EQ(text("label_ID"), "12345678");
    EXPECT_EQ(text("labelFPS"), "0 FPS");
    w.detectDriverStatus();
    w.reSetFPS();
    EXPECT_EQ(text("labelFPS"), "120 FPS");

    showPage(kAboutPage);
    const std::pair<const char *, const char *> about[] = {
        {"label_product_name", "Korvia"}, {"labelTouchPoints", "10"},
        {"labelFirmwareVersion", "1.5"},  {"labelControllerVersion", "1.2"},
        {"labelLayout", "142/80"},
    };
    for (const auto &[name, expected] : about)
        EXPECT_EQ(text(name), expected) << name;
}

TEST_F(LegacyWindowTest, LossAndReturnRedrawStatusFilterAndAboutButNotCustom)
{
    SimConfig config = kvb();
    config.fwMinor = 10;
    config.settings.filter = 2;
    resetWorld(config);
    MainDialog &w = openWindow();
    auto *update = widget<QPushButton>("pBUpdate");
    auto *filter = widget<QComboBox>("comboBox");
    showPage(kCustomPage);
    EXPECT_EQ(text("labelUart"), "NORVALE");
    // As if a check had offered a download.
    update->setText("Download Firmware");
    update->setEnabled(true);

    simController().clearTransferLog();
    simController().unplug();
    w.detectDriverStatus();
    EXPECT_FALSE(state().connected);
    EXPECT_EQ(state().updateStatus, StatusIdle);
    // The filter box is redrawn from the record, which keeps the filter.
    EXPECT_EQ(filter->currentIndex(), 1);
    EXPECT_TRUE(showsImage(widget<QLabel>("labelGraph"), ":/USB/USB_INACTIVE"));
    EXPECT_FALSE(update->isEnabled());
    EXPECT_EQ(update->text(), "");
    EXPECT_EQ(text("label_ID"), "");
    for (const char *name : {"labelTouchPoints", "labelFirmwareVersion", "labelControllerVersion",
                             "labelLayout"})
        EXPECT_EQ(text(name), "n/a") << name;
    EXPECT_EQ(text("label_product_name"), "Korvia");
    EXPECT_EQ(text("labelUart"), "NORVALE") << "the Custom page is redrawn only when shown";

    // Chosen while nothing is attached: the controller keeps its own.
    filter->setCurrentIndex(0);
    simController().replug();
    simController().clearTransferLog();
    w.detectDriverStatus();
    EXPECT_TRUE(state().connected);
    EXPECT_TRUE(showsImage(widget<QLabel>("labelGraph"), ":/USB/USB_ACTIVE"));
    EXPECT_EQ(text("label_ID"), "12345678");
    EXPECT_EQ(text("labelFirmwareVersion"), "1.10");
    EXPECT_EQ(text("labelLayout"), "142/80");
    EXPECT_EQ(text("label_product_name"), "Korvia");
    // The filter box follows the controller on a new connection, sending the
    // filter once.
    EXPECT_EQ(filter->currentIndex(), 1);
    const auto writes = sent(kCmdWriteSettings);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0][2], 2);
}

TEST_F(LegacyWindowTest, AControllerLostBeforeTheFirstPollIsShownAsGone)
{
    // The first status read finds the product; the construction's own poll
    // right after it does not, before any worker thread exists.
    SimConfig config = kvb();
    auto statusReads = std::make_shared<std::atomic<int>>(0);
    config.replyOverride = [statusReads](std::uint8_t command, int fetchIndex, SimReport &reply) {
        if (command == kCmdReadStatus && fetchIndex == 0 && ++*statusReads >= 2)
            reply[3] = reply[4] = 0;
    };
    resetWorld(config);
    openWindow();
    EXPECT_EQ(*statusReads, 2);
    EXPECT_FALSE(state().connected);
    EXPECT_TRUE(showsImage(widget<QLabel>("labelGraph"), ":/USB/USB_INACTIVE"));
    EXPECT_EQ(text("label_ID"), "");
    EXPECT_NE(window->firmwareCheckThread(), nullptr);
    EXPECT_NE(window->firmwareUpdateThread(), nullptr);
}

struct ForeignCase {
    const char *name;
    SimProduct product;
    std::optional<SimElectrodes> electrodes;
};

void PrintTo(const ForeignCase &c, std::ostream *out) { *out << c.name; }

class ForeignController : public LegacyWindowTest,
                          public ::testing::WithParamInterface<ForeignCase> {};

TEST_P(ForeignController, IsNotShown)
{
    SimConfig config;
    config.product = GetParam().product;
    config.electrodes = GetParam().electrodes;
    resetWorld(config);
    MainDialog &w = openWindow();
    w.detectDriverStatus();
    showPage(kAboutPage);
    EXPECT_FALSE(state().connected);
    EXPECT_FALSE(workFileExists("VeC.log"));
    EXPECT_TRUE(showsImage(widget<QLabel>("labelGraph"), ":/USB/USB_INACTIVE"));
    EXPECT_EQ(text("label_ID"), "");
    for (const char *name : {"labelTouchPoints", "labelFirmwareVersion", "labelControllerVersion",
                             "labelLayout"})
        EXPECT_EQ(text(name), "n/a") << name;
    showPage(kSettingsPage);
    EXPECT_EQ(text("labelFPS"), "N/A");
}

INSTANTIATE_TEST_SUITE_P(
    LegacyMainDialog, ForeignController,
    ::testing::Values(ForeignCase{"KVM", SimProduct::KVM, std::nullopt},
                      ForeignCase{"KVA", SimProduct::KVA, std::nullopt},
                      ForeignCase{"ThresholdRowsDiffer", SimProduct::KVB, SimElectrodes{142, 80, 79}}),
    [](const auto &info) { return std::string(info.param.name); });

struct UartCase {
    const char *name;
    bool attached;
    int major;
    int minor;
    int uartMode;
    const char *expected;
};

void PrintTo(const UartCase &c, std::ostream *out) { *out << c.name; }

class UartText : public LegacyWindowTest, public ::testing::WithParamInterface<UartCase> {};

TEST_P(UartText, FollowsFirmwareAndMode)
{
    const UartCase &c = GetParam();
    SimConfig config = kvb();
    config.startUnplugged = !c.attached;
    config.fwMajor = c.major;
    config.fwMinor = c.minor;
    config.uartMode = c.uartMode;
    resetWorld(config);
    openWindow();
    showPage(kCustomPage);
    EXPECT_EQ(text("labelUart"), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    LegacyMainDialog, UartText,
    ::testing::Values(UartCase{"First", true, 1, 5, 1, "NORVALE"},
                      UartCase{"Second", true, 2, 0, 2, "QZ"},
                      UartCase{"ThirdUnknownHere", true, 1, 5, 3, "Disable"},
                      UartCase{"FourthUnknownHere", true, 1, 5, 4, "Disable"},
                      UartCase{"None", true, 1, 5, 0, "Disable"},
                      UartCase{"FirmwareTooOld", true, 1, 4, 1, "Disable"},
                      UartCase{"TenthMinorIsNewer", true, 1, 10, 2, "QZ"},
                      UartCase{"NoController", false, 1, 5, 1, "Disable"}),
    [](const auto &info) { return std::string(info.param.name); });

// Which page a tab change redraws: the record is changed behind the window's
// back, then one page is shown.
struct PageCase {
    const char *name;
    int page;
    bool enableBoxChecked;
    int filterItem;
    const char *touchPoints;
    const char *uart;
};

void PrintTo(const PageCase &c, std::ostream *out) { *out << c.name; }

class PageRefresh : public LegacyWindowTest, public ::testing::WithParamInterface<PageCase> {};

TEST_P(PageRefresh, ShowingAPageRedrawsThatPageOnly)
{
    const PageCase &c = GetParam();
    openWindow();
    // Start from a page other than the one under test; the Custom page is
    // drawn once so that a later redraw shows.
    showPage(kCustomPage);
    showPage(c.page == kAboutPage ? kAdvancedPage : kAboutPage);
    const int from = c.page == kAboutPage ? kAdvancedPage : kAboutPage;
    ASSERT_NE(from, c.page);

    state().usbEnabled = 0;
    state().filter = 2;
    state().touchPoints = 7;
    state().uartMode = 2;
    showPage(c.page);

    EXPECT_EQ(widget<QCheckBox>("checkBoxEnableUSB")->isChecked(), c.enableBoxChecked);
    EXPECT_EQ(widget<QComboBox>("comboBox")->currentIndex(), c.filterItem);
    EXPECT_EQ(text("labelTouchPoints"), c.touchPoints);
    EXPECT_EQ(text("labelUart"), c.uart);
}

INSTANTIATE_TEST_SUITE_P(
    LegacyMainDialog, PageRefresh,
    ::testing::Values(PageCase{"Settings", kSettingsPage, false, 0, "10", "NORVALE"},
                      PageCase{"Advanced", kAdvancedPage, true, 1, "10", "NORVALE"},
                      PageCase{"About", kAboutPage, true, 0, "7", "NORVALE"},
                      PageCase{"Custom", kCustomPage, true, 0, "10", "QZ"}),
    [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- actions

struct FilterCase {
    const char *name;
    int controllerFilter;
    int chosenItem;
    int sentFilter;
};

void PrintTo(const FilterCase &c, std::ostream *out) { *out << c.name; }

class FilterChoice : public LegacyWindowTest, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(FilterChoice, SendsTheFilterAlone)
{
    const FilterCase &c = GetParam();
    SimConfig config = kvb();
    config.settings.filter = c.controllerFilter;
    resetWorld(config);
    openWindow();
    showPage(kAdvancedPage);
    simController().clearTransferLog();

    widget<QComboBox>("comboBox")->setCurrentIndex(c.chosenItem);
    EXPECT_EQ(state().filter, c.sentFilter);
    const auto writes = sent(kCmdWriteSettings);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0][0], 3);
    EXPECT_EQ(writes[0][2], c.sentFilter);
    for (int i = 3; i < 64; ++i)
        ASSERT_EQ(writes[0][i], 0) << "byte " << i;
}

INSTANTIATE_TEST_SUITE_P(LegacyMainDialog, FilterChoice,
                         ::testing::Values(FilterCase{"SecondFilter", 1, 1, 2},
                                           FilterCase{"FirstFilter", 2, 0, 1}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(LegacyWindowTest, ControlsReachTheirSlots)
{
    MainDialog &w = openWindow();

    simController().clearTransferLog();
    widget<QCheckBox>("checkBoxEnableUSB")->click();
    EXPECT_EQ(state().usbEnabled, 0);
    const auto enables = sent(kCmdTouchEnable);
    ASSERT_EQ(enables.size(), 1u);

    const std::pair<const char *, const char *> windows[] = {{"pushButtonRaw", "RawGraph"},
                                                             {"pushButtonGraph", "Graph"}};
    for (const auto &[button, dialogClass] : windows) {
        dialogs.clear();
        widget<QPushButton>(button)->click();
        ASSERT_EQ(dialogs.size(), 1u) << button;
        EXPECT_EQ(dialogs[0].className, dialogClass);
        EXPECT_FALSE(dialogs[0].hasParent) << button;
    }

    CalibrateArea *calibration = w.calibrationWindow();
    ASSERT_NE(calibration, nullptr);
    EXPECT_EQ(calibration->parent(), nullptr);
    w.show();
    widget<QPushButton>("pushButtonCalib")->click();
    EXPECT_TRUE(calibration->isVisible());
    calibration->calStop();
    EXPECT_FALSE(calibration->isVisible());

    // One tick of the poll timer: a status read, then the rate.
    simController().clearTransferLog();
    simController().updateConfig([](SimConfig &c) { c.fps = 75; });
    QMetaObject::invokeMethod(w.statusPollTimer(), "timeout");
    EXPECT_EQ(sent(kCmdReadStatus).size(), 1u);
    EXPECT_EQ(text("labelFPS"), "75 FPS");
}

TEST_F(LegacyWindowTest, ThePollStartsAtOneSecond)
{
    MainDialog w;
    EXPECT_TRUE(w.statusPollTimer()->isActive());
    EXPECT_EQ(w.statusPollTimer()->interval(), 1000);
    EXPECT_EQ(w.statusPollTimer()->parent(), &w);
}

// ---------------------------------------------------------------- settings

struct CustomerCase {
    const char *name;
    const char *file; // nullptr: no file
    const char *firmwareName;
};

void PrintTo(const CustomerCase &c, std::ostream *out) { *out << c.name; }

class CustomerSetting : public LegacyWindowTest,
                        public ::testing::WithParamInterface<CustomerCase> {};

TEST_P(CustomerSetting, IsReadBeforeTheProductIsNamed)
{
    const CustomerCase &c = GetParam();
    if (c.file)
        writeWorkFile("kvctrl.conf", c.file);
    openWindow();
    ASSERT_TRUE(state().connected);
    EXPECT_EQ(state().firmwareName(), c.firmwareName);

    // A failed firmware check against the loader names it the same way.
    state().updateStatus = StatusProductError;
    window->UpdateFWEnd();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].text, std::string("Product error . ") + c.firmwareName);
}

INSTANTIATE_TEST_SUITE_P(
    LegacyMainDialog, CustomerSetting,
    ::testing::Values(CustomerCase{"SpacedWithSemicolon", "customer = shop ;\n", "KVBR1_shop"},
                      CustomerCase{"UpperCaseKeyIgnored", "CUSTOMER = shop ;\n", "KVBR1"},
                      CustomerCase{"LastNonEmptyWins",
                                   "FW_SERVER_HOST=example.invalid\ncustomer=first\n"
                                   "customer=second,\ncustomer=\n",
                                   "KVBR1_second"},
                      CustomerCase{"NoFile", nullptr, "KVBR1"}),
    [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- update

struct EndCase {
    const char *name;
    int status;
    int detail;
    const char *boxText; // nullptr: no box
    const char *buttonText;
};

void PrintTo(const EndCase &c, std::ostream *out) { *out << c.name; }

class UpdateEnd : public LegacyWindowTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(UpdateEnd, TellsTheOutcome)
{
    const EndCase &c = GetParam();
    MainDialog &w = openWindow();
    auto *button = widget<QPushButton>("pBUpdate");
    button->setText("Download Firmware");
    state().updateStatus = c.status;
    state().updateDetail = c.detail;
    w.UpdateFWEnd();
    EXPECT_TRUE(w.statusPollTimer()->isActive());
    EXPECT_EQ(w.statusPollTimer()->interval(), 1000);
    if (c.boxText) {
        ASSERT_EQ(dialogs.size(), 1u);
        EXPECT_EQ(dialogs[0].text, c.boxText);
        EXPECT_EQ(dialogs[0].title, "Warning");
        EXPECT_EQ(dialogs[0].buttons, int(QMessageBox::Ok));
        EXPECT_FALSE(dialogs[0].hasParent);
    } else {
        EXPECT_TRUE(dialogs.empty());
    }
    EXPECT_EQ(button->text().toStdString(), c.buttonText);
    EXPECT_FALSE(button->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(
    LegacyMainDialog, UpdateEnd,
    ::testing::Values(
        EndCase{"Network", StatusNetworkError, 11, "Firmware download failed - network error. 11",
                "Error"},
        EndCase{"Usb", StatusUsbError, 3, "USB communication error. 3", "Error"},
        EndCase{"Kind", StatusKindError, 4,
                "Firmware download failed - firmware data format error. 4", "Error"},
        EndCase{"Product", StatusProductError, 0, "Product error . KVBR1", "Error"},
        EndCase{"Updated", StatusUpdated, 0, nullptr, "Update successfully"},
        EndCase{"Other", StatusChecking, 7, "Firmware download failed - unkown error. ",
                "Unkown error"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(LegacyWindowTest, UpdateHoldsEveryCommandControlAndThePollUntilItEnds)
{
    MainDialog &w = openWindow();
    auto *button = widget<QPushButton>("pBUpdate");
    button->setText("Download Firmware");
    button->setEnabled(true);
    w.statusPollTimer()->start();
    const char *controls[] = {"pushButtonRaw", "pushButtonGraph", "pushButtonCalib",
                              "checkBoxEnableUSB", "comboBox"};

    // Gone before any poll noticed, and a command already found no mode:
    // the update has nothing to program.
    simController().unplug();
    state().kind = 0;
    button->click();
    EXPECT_FALSE(button->isEnabled());
    EXPECT_FALSE(w.statusPollTimer()->isActive());
    for (const char *name : controls)
        EXPECT_FALSE(widget<QWidget>(name)->isEnabled()) << name;

    settle(w.firmwareUpdateThread());
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].text, "Firmware download failed - firmware data format error. 4");
    EXPECT_EQ(button->text(), "Error");
    EXPECT_FALSE(button->isEnabled());
    EXPECT_TRUE(w.statusPollTimer()->isActive());
    for (const char *name : controls)
        EXPECT_TRUE(widget<QWidget>(name)->isEnabled()) << name;
}

class UpdateCheck : public LegacyWindowTest {
protected:
    // Runs one poll and lets a started check finish and report.
    void pollAndSettle(MainDialog &w)
    {
        w.detectDriverStatus();
        settle(w.firmwareCheckThread());
    }
};

TEST_F(UpdateCheck, OneCheckPerConnectionWhileAdvancedIsShown)
{
    MainDialog &w = openWindow();
    UpdateCheckThread *check = w.firmwareCheckThread();
    std::atomic<int> starts{0};
    QObject::connect(check, &QThread::started, check, [&starts] { ++starts; },
                     Qt::DirectConnection);

    pollAndSettle(w);
    EXPECT_EQ(starts, 0) << "no check while the Settings page is shown";
    showPage(kAboutPage);
    pollAndSettle(w);
    EXPECT_EQ(starts, 0) << "no check while the About page is shown";

    showPage(kAdvancedPage);
    pollAndSettle(w);
    EXPECT_EQ(starts, 1);
    // The refused server: the verdict reaches the button.
    EXPECT_EQ(state().updateStatus, StatusNetworkError);
    EXPECT_EQ(text("pBUpdate"), "Network Error");
    pollAndSettle(w);
    showPage(kCustomPage);
    showPage(kAdvancedPage);
    pollAndSettle(w);
    EXPECT_EQ(starts, 1);

    simController().unplug();
    pollAndSettle(w);
    EXPECT_EQ(state().updateStatus, StatusIdle);
    EXPECT_EQ(text("pBUpdate"), "");
    simController().replug();
    pollAndSettle(w); // the poll that finds it only redraws
    EXPECT_EQ(starts, 1);
    pollAndSettle(w);
    EXPECT_EQ(starts, 2);
}

TEST_F(UpdateCheck, ACheckOutlivingItsConnectionIsNotTakenForTheNextOne)
{
    // A server that accepts the connection and never answers keeps the
    // check busy until the stall limit ends it.
    const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(silent, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(silent, 4), 0);
    ASSERT_EQ(::getsockname(silent, reinterpret_cast<sockaddr *>(&address), &length), 0);
    const std::string host = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    setServerSettingsLookup([host](const std::string &key) -> std::string {
        return key == "FW_SERVER_HOST" ? host : std::string();
    });
    const StallLimits previous = stallLimits();
    StallLimits quick = previous;
    quick.connectTimeoutSeconds = 1;
    quick.lowSpeedSeconds = 1;
    setStallLimits(quick);

    MainDialog &w = openWindow();
    UpdateCheckThread *check = w.firmwareCheckThread();
    std::atomic<int> starts{0};
    QObject::connect(check, &QThread::started, check, [&starts] { ++starts; },
                     Qt::DirectConnection);
    showPage(kAdvancedPage);
    w.detectDriverStatus();
    ASSERT_TRUE(check->isRunning());
    pollfd waiting{silent, POLLIN, 0};
    ASSERT_EQ(::poll(&waiting, 1, 10000), 1);

    simController().unplug();
    w.detectDriverStatus();
    simController().replug();
    w.detectDriverStatus();
    // The old check is still waiting: no new one can start yet, and the
    // window must not believe one did.
    w.detectDriverStatus();
    EXPECT_EQ(state().updateStatus, StatusIdle);

    ASSERT_TRUE(check->wait(30000));
    EXPECT_EQ(starts, 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(state().updateStatus, StatusIdle)
        << "the old connection's verdict reached the new one";
    pollAndSettle(w);
    EXPECT_EQ(starts, 2);
    EXPECT_NE(state().updateStatus, StatusIdle);
    ASSERT_TRUE(check->wait(30000));
    setStallLimits(previous);
    ::close(silent);
}

// ---------------------------------------------------------------- program

// Runs the real simulated legacy program, as a user would start it twice.
class LegacyProgramRun : public ProgramRunTest {
protected:
    LegacyProgramRun() : ProgramRunTest(CTRLTOOL_LEGACY_SIM_PROGRAM) {}

    void SetUp() override
    {
        ProgramRunTest::SetUp();
        writeWorkFile("ctrlsim.conf", "SIM_PRODUCT=KVB\n");
    }
};

TEST_F(LegacyProgramRun, ShowsTheControllerAndASecondCopyEndsWithStatusZero)
{
    QProcess *first = startFirstCopy();
    ASSERT_NE(first, nullptr) << "the first copy did not recognise the controller";
    // What it printed while it searched; read what has reached the pipe.
    QByteArray output = first->readAllStandardOutput();
    for (int i = 0; i < 50 && !output.contains("Found the Device\n"); ++i) {
        first->waitForReadyRead(100);
        output += first->readAllStandardOutput();
    }
    EXPECT_TRUE(output.contains("Found the Device\n")) << output.toStdString();
    expectSecondCopyEndsAtOnce(first);
}

} // namespace
