/*
 * Checks the main dialog's fixed layout against tables: each listed widget's exact class, parent,
 * geometry and font size, the About tab's two label columns, the initial texts, titles, combo
 * items and enabled states, the keyboard focus order and the built-in images. Each test gets its
 * window from the AppTest fixture's openWindow(), and tests that read the About values start the
 * simulated world with no controller attached. In that state the value labels keep their initial
 * "N/A". The parameterised test runs once per table row, so one misplaced widget fails under its
 * own name.
 */
#include "tests/app/AppTestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <ostream>

namespace {

// One row per placed widget: its object name, its exact meta-object class name, its parent
// widget's object name and its geometry relative to that parent.
struct Placed {
    const char *name;
    const char *className;
    const char *parent;
    QRect geometry;
    int pointSize;  // 0: the default font
};

// Lets gtest name a failing row by its widget instead of dumping the struct's bytes.
void PrintTo(const Placed &p, std::ostream *out) { *out << p.name; }

// The parents named here are the immediate parent widgets. The tab pages (tabSettings,
// tabAdvanced, tabCustom, tabAbout) are pages of tabWidget, which is checked in the next test.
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
    {"groupBox_5", "QGroupBox", "tabAdvanced", {10, 3, 281, 51}, 0},
    {"comboBox", "QComboBox", "groupBox_5", {40, 19, 211, 22}, 0},
    {"groupBox_6", "QGroupBox", "tabAdvanced", {10, 53, 281, 51}, 0},
    {"pBUpdate", "QPushButton", "groupBox_6", {40, 16, 211, 23}, 7},
    {"groupBox_7", "QGroupBox", "tabAdvanced", {10, 103, 281, 61}, 0},
    {"textFoilSize", "QTextEdit", "groupBox_7", {41, 26, 41, 21}, 0},
    {"label_6", "QLabel", "groupBox_7", {10, 28, 31, 16}, 0},
    {"comboBoxLayout", "QComboBox", "groupBox_7", {141, 25, 61, 22}, 0},
    {"label_7", "QLabel", "groupBox_7", {100, 28, 41, 16}, 0},
    {"pushButtonSizeSet", "QPushButton", "groupBox_7", {222, 24, 51, 23}, 0},
    {"groupBox_8", "QGroupBox", "tabAdvanced", {10, 166, 281, 51}, 0},
    {"settingsButton", "QPushButton", "groupBox_8", {40, 20, 211, 23}, 0},
    {"groupBox_2", "QGroupBox", "tabCustom", {10, 20, 281, 61}, 0},
    {"labelUart", "QLabel", "groupBox_2", {20, 19, 201, 31}, 0},
    {"verticalLayoutWidget", "QWidget", "tabAbout", {10, 10, 141, 206}, 0},
    {"verticalLayoutWidget_2", "QWidget", "tabAbout", {160, 10, 141, 201}, 0},
};

class PlacedWidget : public AppTest, public ::testing::WithParamInterface<Placed> {};

TEST_P(PlacedWidget, HasItsClassParentGeometryAndFont)
{
    const Placed &p = GetParam();
    openWindow();
    // ASSERT rather than EXPECT: the checks below dereference w.
    QWidget *w = widget<QWidget>(p.name);
    ASSERT_NE(w, nullptr);
    // Compares the exact class name, so a subclass with the same name's widget in its place would
    // fail.
    EXPECT_STREQ(w->metaObject()->className(), p.className);
    ASSERT_NE(w->parentWidget(), nullptr);
    EXPECT_EQ(w->parentWidget()->objectName().toStdString(), p.parent);
    EXPECT_EQ(w->geometry(), p.geometry);
    // A row with 0 follows the window's own font, so the check passes whatever default size the
    // platform gives.
    if (p.pointSize)
        EXPECT_EQ(w->font().pointSize(), p.pointSize);
    else
        EXPECT_EQ(w->font().pointSize(), window->font().pointSize());
}

// The name generator turns each row's widget name into the test's suffix. These names contain only
// letters, digits and underscores, which gtest accepts.
INSTANTIATE_TEST_SUITE_P(MainDialog, PlacedWidget, ::testing::ValuesIn(kPlacedWidgets),
                         [](const auto &info) { return std::string(info.param.name); });

// Labels are listed in layout order with their starting texts. pointSizes runs parallel to them,
// and 0 there means the window's font.
struct Column {
    const char *layoutWidget;
    const char *layout;
    std::vector<std::pair<const char *, const char *>> labels;  // name, initial text
    std::vector<int> pointSizes;
};

TEST_F(AppTest, AboutColumnsHoldCaptionsAndValuesInOrderAboveASpacer)
{
    // Without a controller the value labels keep their starting "N/A" instead of the simulated
    // controller's values.
    SimConfig config;
    config.startUnplugged = true;
    startWorld(config);
    openWindow();
    const Column columns[] = {
        {"verticalLayoutWidget",
         "verticalLayout",
         {{"label_13", "Hardware"},
          {"label_product_name", "N/A"},
          {"label_16", ""},
          {"label_17", "Firmware Version"},
          {"labelFirmwareVersion", "N/A"},
          {"label_19", ""},
          {"label_20", "Controller Version"},
          {"labelControllerVersion", "N/A"}},
         {8, 8, 8, 8, 8, 8, 8, 8}},
        {"verticalLayoutWidget_2",
         "verticalLayout_2",
         {{"label", "Touch Points"},
          {"labelTouchPoints", "N/A"},
          {"label_4", ""},
          {"label_2", "Layout"},
          {"labelLayout", "N/A"},
          {"label_3", ""},
          {"label_5", "ID"},
          {"label_ID", "N/A"}},
         {8, 8, 8, 8, 8, 8, 0, 0}},
    };
    for (const Column &c : columns) {
        SCOPED_TRACE(c.layout);
        auto *holder = widget<QWidget>(c.layoutWidget);
        ASSERT_NE(holder, nullptr);
        auto *layout = qobject_cast<QVBoxLayout *>(holder->layout());
        ASSERT_NE(layout, nullptr);
        EXPECT_EQ(layout->objectName().toStdString(), c.layout);
        EXPECT_EQ(layout->contentsMargins(), QMargins(0, 0, 0, 0));
        // The extra item is the trailing spacer. With 8 labels the layout must hold exactly 9
        // items.
        ASSERT_EQ(layout->count(), int(c.labels.size()) + 1);
        for (int i = 0; i < int(c.labels.size()); ++i) {
            // qobject_cast yields null for a spacer or for a non-label widget, and the ASSERT then
            // stops this column.
            auto *label = qobject_cast<QLabel *>(layout->itemAt(i)->widget());
            ASSERT_NE(label, nullptr) << i;
            EXPECT_EQ(label->objectName().toStdString(), c.labels[i].first);
            EXPECT_EQ(label->text().toStdString(), c.labels[i].second);
            // In the second column label_5 and label_ID carry 0, so they are compared against the
            // window's font.
            const int expectedSize = c.pointSizes[i] ? c.pointSizes[i] : window->font().pointSize();
            EXPECT_EQ(label->font().pointSize(), expectedSize) << c.labels[i].first;
        }
        // The item after the last label must be a spacer, not a widget.
        QSpacerItem *spacer = layout->itemAt(int(c.labels.size()))->spacerItem();
        ASSERT_NE(spacer, nullptr);
        // A 20x40 hint with an Expanding vertical policy takes up the spare height, keeping the
        // labels at the column's top.
        EXPECT_EQ(spacer->sizeHint(), QSize(20, 40));
        EXPECT_EQ(spacer->sizePolicy().horizontalPolicy(), QSizePolicy::Minimum);
        EXPECT_EQ(spacer->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
    }
}

TEST_F(AppTest, WindowStartsWithTheLayoutTextsAndStates)
{
    // The lambda is called at once, only to build the unplugged configuration inline.
    startWorld([] {
        SimConfig c;
        c.startUnplugged = true;
        return c;
    }());
    MainDialog &w = openWindow();
    EXPECT_EQ(w.objectName(), "MainDialog");
    EXPECT_EQ(w.windowTitle(), "Korvia Controller");
    EXPECT_EQ(w.parent(), nullptr);
    EXPECT_EQ(w.windowModality(), Qt::WindowModal);
    EXPECT_TRUE(w.isModal());
    EXPECT_FALSE(w.isSizeGripEnabled());
    // Fixed at 309 x 246 while the tab widget is larger and gets cut off.
    EXPECT_EQ(w.size(), QSize(309, 246));
    EXPECT_EQ(w.minimumSize(), QSize(309, 246));
    EXPECT_EQ(w.maximumSize(), QSize(309, 246));

    auto *tabs = widget<QTabWidget>("tabWidget");
    // ASSERT first, because the loop below indexes all four pages.
    ASSERT_EQ(tabs->count(), 4);
    const char *pages[][2] = {{"tabSettings", "Settings"},
                              {"tabAdvanced", "Advanced"},
                              {"tabCustom", "Custom"},
                              {"tabAbout", "About"}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(tabs->widget(i)->objectName().toStdString(), pages[i][0]);
        EXPECT_EQ(tabs->tabText(i).toStdString(), pages[i][1]);
    }
    // The window opens on the Settings tab, index 0.
    EXPECT_EQ(tabs->currentIndex(), 0);

    const std::pair<const char *, const char *> titles[] = {
        {"groupBox", "Status"},
        {"groupBox_3", "Test"},
        {"groupBox_5", "Noise Rejection"},
        {"groupBox_6", "Firmware Upgrade"},
        {"groupBox_7", "Firmware Supported Foil Size"},
        {"groupBox_8", "Advanced Parameters Settings"},
        {"groupBox_2", "UART"},
    };
    for (const auto &[name, title] : titles)
        EXPECT_EQ(widget<QGroupBox>(name)->title().toStdString(), title) << name;

    const std::pair<const char *, const char *> texts[] = {
        {"checkBoxEnableUSB", "Enabled"}, {"labelFPS", "N/A"},       {"labelGraph", ""},
        {"pushButtonRaw", "Raw"},         {"pushButtonGraph", "Graph"}, {"pushButtonCalib", "Calibrate"},
        {"pBUpdate", ""},                 {"textFoilSize", ""},      {"label_6", "Size"},
        {"label_7", "Layout"},            {"pushButtonSizeSet", "Set"}, {"settingsButton", "Settings"},
    };
    // labelGraph and pBUpdate start with empty text; labelGraph holds an image once a controller's
    // state is shown.
    for (const auto &[name, expected] : texts)
        EXPECT_EQ(text(name).toStdString(), expected) << name;

    auto *filter = widget<QComboBox>("comboBox");
    ASSERT_EQ(filter->count(), 2);
    EXPECT_EQ(filter->itemText(0), "Filter 1");
    EXPECT_EQ(filter->itemText(1), "Filter 2");
    auto *layout = widget<QComboBox>("comboBoxLayout");
    ASSERT_EQ(layout->count(), 2);
    EXPECT_EQ(layout->itemText(0), "Base");
    EXPECT_EQ(layout->itemText(1), "Side");
    // The layout selector and the foil size field start disabled.
    EXPECT_FALSE(layout->isEnabled());

    auto *size = widget<QTextEdit>("textFoilSize");
    EXPECT_FALSE(size->isEnabled());
    EXPECT_FALSE(size->acceptRichText());
    EXPECT_EQ(size->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(size->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_FALSE(widget<QPushButton>("pBUpdate")->isEnabled());
    EXPECT_FALSE(widget<QCheckBox>("checkBoxEnableUSB")->isChecked());
    // Size editing is off at start, which matches the disabled size controls. The cast relies on
    // the variant being a MainProgramVariant.
    EXPECT_FALSE(static_cast<MainProgramVariant &>(w.variant()).isSizeBeingEdited());
}

TEST_F(AppTest, KeyboardFocusMovesThroughTheControlsInTableOrder)
{
    MainDialog &w = openWindow();
    const char *order[] = {"tabWidget",     "checkBoxEnableUSB", "pushButtonRaw",  "pushButtonGraph",
                           "pushButtonCalib", "comboBox",        "pBUpdate",       "textFoilSize",
                           "comboBoxLayout", "pushButtonSizeSet", "settingsButton"};
    // Walk the window's focus chain once and keep our controls in the order
    // met; Qt's own parts of composite widgets sit between them.
    std::vector<std::string> met;
    // Follows the chain until it returns to the window or breaks off at null, so each widget is
    // visited once.
    for (QWidget *next = w.nextInFocusChain(); next && next != &w; next = next->nextInFocusChain()) {
        const std::string name = next->objectName().toStdString();
        // Only the listed controls are kept. The inner widgets of the tab bar, combo boxes and
        // text edit are skipped.
        if (std::find(std::begin(order), std::end(order), name) != std::end(order))
            met.push_back(name);
    }
    // The whole sequence must match. A missing, duplicated or swapped control fails.
    EXPECT_EQ(met, std::vector<std::string>(std::begin(order), std::end(order)));
}

TEST_F(AppTest, BuiltInImagesHaveTheirSizesAndKinds)
{
    openWindow();  // registers the resources
    // A QImage loaded from a resource path is null when the resource is not registered.
    const QImage title(":/ICO/ICO_TITLE");
    ASSERT_FALSE(title.isNull());
    EXPECT_EQ(title.size(), QSize(201, 188));
    EXPECT_FALSE(title.hasAlphaChannel());
    for (const char *path : {":/USB/USB_ACTIVE", ":/USB/USB_INACTIVE"}) {
        const QImage usb(QString::fromLatin1(path));
        ASSERT_FALSE(usb.isNull()) << path;
        EXPECT_EQ(usb.size(), QSize(48, 23)) << path;
        EXPECT_TRUE(usb.hasAlphaChannel()) << path;
        // Transparent around the symbol, opaque on it.
        EXPECT_EQ(qAlpha(usb.pixel(0, 0)), 0) << path;
        // (24, 11) is the middle of the 48x23 image, from 48/2 and 23/2 rounded down.
        EXPECT_EQ(qAlpha(usb.pixel(24, 11)), 255) << path;
    }
    // Green when connected, black when not: compare the symbol's centre.
    const QColor active = QImage(":/USB/USB_ACTIVE").pixelColor(24, 11);
    const QColor inactive = QImage(":/USB/USB_INACTIVE").pixelColor(24, 11);
    // The centre must be clearly green: for example (0, 200, 0) passes, but a grey (128, 128, 128)
    // fails.
    EXPECT_GT(active.green(), 2 * active.red());
    // Lightness runs from 0 to 255, so under 60 means near black.
    EXPECT_LT(inactive.lightness(), 60);
}

}  // namespace
