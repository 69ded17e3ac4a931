// The form of either program's main window, from its expectations.
#include "tests/support/WindowTest.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QMetaMethod>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>
#include <string>
#include <ostream>

namespace {

// Where both forms place a widget alike; the rest is each program's own.
const PlacedWidget kPlacedAlike[] = {
    {"tabWidget", "QTabWidget", "MainDialog", {0, 0, 311, 251}, 0},
    {"groupBox", "QGroupBox", "tabSettings", {10, 20, 281, 61}, 0},
    {"checkBoxEnableUSB", "QCheckBox", "groupBox", {180, 26, 91, 20}, 8},
    {"labelFPS", "QLabel", "groupBox", {90, 26, 81, 20}, 8},
    {"labelGraph", "QLabel", "groupBox", {13, 25, 61, 21}, 0},
    {"labelNoController", "QLabel", "tabSettings", {10, 84, 281, 44}, 8},
    {"groupBox_3", "QGroupBox", "tabSettings", {10, 130, 281, 71}, 0},
    {"pushButtonRaw", "QPushButton", "groupBox_3", {10, 30, 81, 21}, 8},
    {"pushButtonGraph", "QPushButton", "groupBox_3", {191, 30, 81, 23}, 8},
    {"pushButtonCalib", "QPushButton", "groupBox_3", {100, 30, 81, 23}, 8},
    {"comboBox", "QComboBox", "groupBox_5", {40, 19, 211, 22}, 0},
    {"groupBox_2", "QGroupBox", "tabCustom", {10, 20, 281, 61}, 0},
    {"labelUart", "QLabel", "groupBox_2", {20, 19, 201, 31}, 0},
    {"verticalLayoutWidget", "QWidget", "tabAbout", {10, 10, 141, 206}, 0},
    {"verticalLayoutWidget_2", "QWidget", "tabAbout", {160, 10, 141, 201}, 0},
};

// Titles both forms share; each program's own titles are added from expected().groupTitles in the
// test.
const NamedText kGroupTitlesAlike[] = {{"groupBox", "Status"},
                                       {"groupBox_3", "Test"},
                                       {"groupBox_5", "Noise Rejection"},
                                       {"groupBox_6", "Firmware Upgrade"}};

const std::vector<NamedText> kInitialTextsAlike = {
    {"checkBoxEnableUSB", "Enabled"}, {"labelFPS", "N/A"},          {"labelGraph", ""},
    {"pushButtonRaw", "Raw"},         {"pushButtonGraph", "Graph"}, {"pushButtonCalib", "Calibrate"},
    {"pBUpdate", ""},
};

// Runs once per widget in two instantiations, the shared list and the program's own list. A widget
// is checked with whichever list names it.
class Placement : public WindowTest, public ::testing::WithParamInterface<PlacedWidget> {};

TEST_P(Placement, HasItsClassParentGeometryAndFont)
{
    const PlacedWidget &p = GetParam();
    openWindow();
    QWidget *w = widget<QWidget>(p.name);
    ASSERT_NE(w, nullptr);
    // An exact class name, so a subclass of the expected widget class fails.
    EXPECT_STREQ(w->metaObject()->className(), p.className);
    ASSERT_NE(w->parentWidget(), nullptr);
    // The parent is matched by object name, so both the direct parent and its name must be right.
    EXPECT_EQ(w->parentWidget()->objectName().toStdString(), p.parent);
    EXPECT_EQ(w->geometry(), p.geometry);
    // A point size of 0 means the widget must inherit the window's font, whatever that size is on
    // this system.
    if (p.pointSize)
        EXPECT_EQ(w->font().pointSize(), p.pointSize);
    else
        EXPECT_EQ(w->font().pointSize(), window->font().pointSize());
}

INSTANTIATE_TEST_SUITE_P(BothForms, Placement, ::testing::ValuesIn(kPlacedAlike), CaseName());
INSTANTIATE_TEST_SUITE_P(OwnForm, Placement, ::testing::ValuesIn(expected().placedWidgets),
                         CaseName());

// Opened without a controller, so every text checked is the one the form shows before any
// controller answered.
TEST_F(WindowTest, StartsWithItsTabsTitlesTextsAndStates)
{
    MainDialog &w = openWindow(noController());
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
    const std::vector<TabPage> &pages = expected().tabs;
    // The count must match exactly, then object name and label per index, so tab order matters as
    // well as presence.
    ASSERT_EQ(tabs->count(), int(pages.size()));
    for (int i = 0; i < tabs->count(); ++i) {
        EXPECT_EQ(tabs->widget(i)->objectName().toStdString(), pages[i].name);
        EXPECT_EQ(tabs->tabText(i).toStdString(), pages[i].text);
    }
    EXPECT_EQ(tabs->currentIndex(), tabIndexOf(MainPage::Status));

    // Shared titles first, then the program's own; each is looked up by name, so order does not
    // matter here.
    std::vector<NamedText> titles(std::begin(kGroupTitlesAlike), std::end(kGroupTitlesAlike));
    titles.insert(titles.end(), expected().groupTitles.begin(), expected().groupTitles.end());
    for (const NamedText &t : titles)
        EXPECT_EQ(widget<QGroupBox>(t.name)->title().toStdString(), t.text) << t.name;
    expectTexts(kInitialTextsAlike);
    expectTexts(expected().initialTexts);

    // Item i stands for filter i + 1, as the filter tests expect.
    auto *filter = widget<QComboBox>("comboBox");
    ASSERT_EQ(filter->count(), 2);
    EXPECT_EQ(filter->itemText(0), "Filter 1");
    EXPECT_EQ(filter->itemText(1), "Filter 2");
    // With no controller, the update button is off and touch reporting shows unchecked.
    EXPECT_FALSE(widget<QPushButton>("pBUpdate")->isEnabled());
    EXPECT_FALSE(widget<QCheckBox>("checkBoxEnableUSB")->isChecked());
}

TEST_F(WindowTest, TheAdvancedPageHoldsItsGroupsAlone)
{
    openWindow();
    auto *advanced = widget<QWidget>("tabAdvanced");
    ASSERT_NE(advanced, nullptr);
    std::vector<std::string> groups;
    // Only direct children count, so a group nested inside another group would not appear. Sorting
    // removes creation order, matching advancedGroups, which is kept sorted.
    for (QGroupBox *g : advanced->findChildren<QGroupBox *>(Qt::FindDirectChildrenOnly))
        groups.push_back(g->objectName().toStdString());
    std::sort(groups.begin(), groups.end());
    EXPECT_EQ(groups, std::vector<std::string>(expected().advancedGroups.begin(),
                                               expected().advancedGroups.end()));
}

// The text is a std::string because some values come from valueGone at run time.
struct AboutLabel {
    const char *name;
    std::string text;
    int pointSize; // 0: the window's default font
};

// holder and layout are object names; labels are listed top to bottom as the layout holds them.
struct AboutColumn {
    const char *holder;
    const char *layout;
    std::vector<AboutLabel> labels;
};

// What About's value `name` shows without a controller.
std::string valueGone(const char *name)
{
    // A linear search by name. An unknown name records a failure and returns an empty string, so
    // the column check goes on and reports its own mismatches.
    for (const NamedText &t : expected().aboutValuesGone)
        if (std::string(t.name) == name)
            return t.text;
    ADD_FAILURE() << "no text without a controller for " << name;
    return {};
}

// Each column alternates caption, value and an empty label used as a gap. Only the ID pair keeps
// the window's default font, while the rest use 8 points.
TEST_F(WindowTest, AboutColumnsHoldCaptionsAndValuesInOrderAboveASpacer)
{
    openWindow(noController());
    // Both forms have the same columns; the first caption and the texts that
    // stand for "no controller" are each program's own.
    const AboutColumn columns[] = {
        {"verticalLayoutWidget",
         "verticalLayout",
         {{"label_13", expected().productCaption, 8},
          {"label_product_name", valueGone("label_product_name"), 8},
          {"label_16", "", 8},
          {"label_17", "Firmware Version", 8},
          {"labelFirmwareVersion", valueGone("labelFirmwareVersion"), 8},
          {"label_19", "", 8},
          {"label_20", "Controller Version", 8},
          {"labelControllerVersion", expected().controllerVersionGone, 8}}},
        {"verticalLayoutWidget_2",
         "verticalLayout_2",
         {{"label", "Touch Points", 8},
          {"labelTouchPoints", valueGone("labelTouchPoints"), 8},
          {"label_4", "", 8},
          {"label_2", "Layout", 8},
          {"labelLayout", valueGone("labelLayout"), 8},
          {"label_3", "", 8},
          {"label_5", "ID", 0},
          {"label_ID", expected().idNeverSeen, 0}}},
    };
    for (const AboutColumn &c : columns) {
        SCOPED_TRACE(c.layout);
        auto *holder = widget<QWidget>(c.holder);
        ASSERT_NE(holder, nullptr);
        auto *layout = qobject_cast<QVBoxLayout *>(holder->layout());
        ASSERT_NE(layout, nullptr);
        EXPECT_EQ(layout->objectName().toStdString(), c.layout);
        EXPECT_EQ(layout->contentsMargins(), QMargins(0, 0, 0, 0));
        // Every label plus one trailing spacer: eight labels give nine items.
        ASSERT_EQ(layout->count(), int(c.labels.size()) + 1);
        for (int i = 0; i < int(c.labels.size()); ++i) {
            const AboutLabel &expectedLabel = c.labels[i];
            auto *label = qobject_cast<QLabel *>(layout->itemAt(i)->widget());
            ASSERT_NE(label, nullptr) << i;
            EXPECT_EQ(label->objectName().toStdString(), expectedLabel.name);
            EXPECT_EQ(label->text().toStdString(), expectedLabel.text) << expectedLabel.name;
            const int size =
                expectedLabel.pointSize ? expectedLabel.pointSize : window->font().pointSize();
            EXPECT_EQ(label->font().pointSize(), size) << expectedLabel.name;
        }
        // The last item must be a spacer of hint 20 × 40, expanding vertically, which keeps the
        // labels packed at the top of the column.
        QSpacerItem *spacer = layout->itemAt(int(c.labels.size()))->spacerItem();
        ASSERT_NE(spacer, nullptr);
        EXPECT_EQ(spacer->sizeHint(), QSize(20, 40));
        EXPECT_EQ(spacer->sizePolicy().horizontalPolicy(), QSizePolicy::Minimum);
        EXPECT_EQ(spacer->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
    }
}

// Reading order: each page top to bottom, left to right (Raw, Calibrate,
// Graph sit in that order from the left).
TEST_F(WindowTest, KeyboardFocusMovesThroughTheControlsInReadingOrder)
{
    MainDialog &w = openWindow();
    const std::vector<const char *> &order = expected().focusOrder;
    // Walk the window's focus chain once and keep our controls in the order
    // met; Qt's own parts of composite widgets sit between them.
    std::vector<std::string> met;
    // Starts after the window and stops on returning to it; the null check ends the walk on a
    // broken chain instead of looping.
    for (QWidget *next = w.nextInFocusChain(); next && next != &w; next = next->nextInFocusChain()) {
        const std::string name = next->objectName().toStdString();
        // Widgets not in the expected list, such as the tab bar or a combo's inner parts, are
        // skipped, so only relative order is compared. A listed control missing from the chain
        // makes met shorter and fails.
        if (std::find(order.begin(), order.end(), name) != order.end())
            met.push_back(name);
    }
    EXPECT_EQ(met, std::vector<std::string>(order.begin(), order.end()));
}

TEST_F(WindowTest, BuiltInImagesHaveTheirSizesAndKinds)
{
    openWindow(); // registers the resources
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
        // (24, 11) is the integer centre of the 48 × 23 image, used as a point on the symbol.
        EXPECT_EQ(qAlpha(usb.pixel(24, 11)), 255) << path;
    }
    // Green when connected, black when not: compare the symbol's centre.
    const QColor active = QImage(":/USB/USB_ACTIVE").pixelColor(24, 11);
    const QColor inactive = QImage(":/USB/USB_INACTIVE").pixelColor(24, 11);
    // Green must outweigh red more than twofold on the active symbol; the inactive one must be
    // dark, lightness under 60.
    EXPECT_GT(active.green(), 2 * active.red());
    EXPECT_LT(inactive.lightness(), 60);
}

TEST(MainDialogClass, DeclaresItsTenSlotsInOrderWithoutArguments)
{
    const QMetaObject &meta = MainDialog::staticMetaObject;
    std::vector<std::string> slotNames;
    // methodOffset skips slots inherited from Qt base classes, so only MainDialog's own slots are
    // collected, in declaration order.
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        const QMetaMethod method = meta.method(i);
        if (method.methodType() != QMetaMethod::Slot)
            continue;
        slotNames.push_back(method.name().toStdString());
        EXPECT_EQ(method.parameterCount(), 0) << slotNames.back();
    }
    // Exactly these ten, in this order; an added, removed or reordered slot fails here.
    EXPECT_EQ(slotNames, (std::vector<std::string>{
                             "switchSet", "detectDriverStatus", "checkBoxUSBClicked", "reSetFPS",
                             "newGraph", "newRaw", "UpdateFWStart", "UpdateFWEnd",
                             "UpdateCheckEnd", "AdvancedSelectFilter"}));
}

} // namespace
