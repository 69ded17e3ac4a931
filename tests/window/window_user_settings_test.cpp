// A setting the user changed on either program's window stays on screen:
// a page drawn again before the controller was next asked shows the user's
// value, a status read asked before the change cannot take it back (on
// screen or on the wire), and only a read asked after it may replace it.
#include "tests/support/WindowTest.h"

#include "link/ControllerState.h"
#include "link/StatusCommands.h"
#include "link/TuningCommands.h"
#include "sim/SimBackend.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTextEdit>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

enum class Setting { TouchReporting, Filter, FoilSizeAndLayout };

// Values are written as the window shows them: "on"/"off" for the Enabled
// box, the filter item's text, "<size> <layout item>" for the foil group.
struct UserSettingCase {
    std::string name;
    Setting setting;
    const char *before;     // the controller's value when the window opens
    const char *chosen;     // what the user sets
    const char *elsewhere;  // what another program sets afterwards
    bool readQueued;        // a status read asked before the change is answered after it
};

void PrintTo(const UserSettingCase &c, std::ostream *out) { *out << c.name; }

int filterNumber(const std::string &text) { return text.back() - '0'; }

// "120 Side" -> 120, "Side", 'S'
int foilSizeOf(const std::string &text) { return std::stoi(text.substr(0, text.find(' '))); }
std::string layoutItemOf(const std::string &text) { return text.substr(text.find(' ') + 1); }
char layoutOf(const std::string &text) { return layoutItemOf(text) == "Base" ? 'B' : 'S'; }

std::vector<UserSettingCase> userSettingCases()
{
    std::vector<UserSettingCase> base = {
        {"EnabledOff", Setting::TouchReporting, "on", "off", "on", false},
        {"EnabledOn", Setting::TouchReporting, "off", "on", "off", false},
        {"SecondFilter", Setting::Filter, "Filter 1", "Filter 2", "Filter 1", false},
        {"FirstFilter", Setting::Filter, "Filter 2", "Filter 1", "Filter 2", false},
    };
    if (expected().foilSizeGroup)
        base.push_back({"FoilSizeAndLayoutSaved", Setting::FoilSizeAndLayout, "100 Base",
                        "120 Side", "150 Base", false});
    std::vector<UserSettingCase> cases;
    for (UserSettingCase c : base) {
        cases.push_back(c);
        c.name += "WhileAReadIsQueued";
        c.readQueued = true;
        cases.push_back(c);
    }
    return cases;
}

class UserSetting : public WindowTest, public ::testing::WithParamInterface<UserSettingCase> {
protected:
    static MainPage pageOf(Setting setting)
    {
        return setting == Setting::TouchReporting ? MainPage::Status : MainPage::Advanced;
    }

    static SimConfig startingWith(Setting setting, const std::string &value)
    {
        SimConfig config = knownController();
        switch (setting) {
        case Setting::TouchReporting:
            config.settings.touchEnable = value == "on" ? 1 : 0;
            break;
        case Setting::Filter:
            config.settings.filter = filterNumber(value);
            break;
        case Setting::FoilSizeAndLayout:
            config.settings.foilSize = foilSizeOf(value);
            config.settings.layout = layoutOf(value);
            break;
        }
        return config;
    }

    std::string shownValue(Setting setting) const
    {
        switch (setting) {
        case Setting::TouchReporting:
            return widget<QCheckBox>("checkBoxEnableUSB")->isChecked() ? "on" : "off";
        case Setting::Filter:
            return widget<QComboBox>("comboBox")->currentText().toStdString();
        case Setting::FoilSizeAndLayout:
            return text("textFoilSize") + " " +
                   widget<QComboBox>("comboBoxLayout")->currentText().toStdString();
        }
        return {};
    }

    static std::string controllerValue(Setting setting)
    {
        const SimSettings s = simController().settings();
        switch (setting) {
        case Setting::TouchReporting:
            return s.touchEnable ? "on" : "off";
        case Setting::Filter:
            return "Filter " + std::to_string(s.filter);
        case Setting::FoilSizeAndLayout:
            return std::to_string(s.foilSize) + (s.layout == 'B' ? " Base" : " Side");
        }
        return {};
    }

    // As a user would, and without waiting for the controller: behind a
    // held controller thread the commands stay queued.
    void setOnWindow(Setting setting, const std::string &value)
    {
        switch (setting) {
        case Setting::TouchReporting: {
            auto *box = widget<QCheckBox>("checkBoxEnableUSB");
            ASSERT_NE(box->isChecked(), value == "on");
            box->click();
            break;
        }
        case Setting::Filter: {
            auto *filter = widget<QComboBox>("comboBox");
            filter->setCurrentIndex(filter->findText(QString::fromStdString(value)));
            break;
        }
        case Setting::FoilSizeAndLayout: {
            auto *button = widget<QPushButton>("pushButtonSizeSet");
            button->click();
            widget<QTextEdit>("textFoilSize")->setPlainText(QString::number(foilSizeOf(value)));
            auto *layout = widget<QComboBox>("comboBoxLayout");
            layout->setCurrentIndex(layout->findText(QString::fromStdString(layoutItemOf(value))));
            button->click();
            break;
        }
        }
    }

    // Another program changes the controller: the window did not ask.
    void setBehindTheWindow(Setting setting, const std::string &value)
    {
        onControllerThread([setting, &value](ControllerState &s) {
            switch (setting) {
            case Setting::TouchReporting:
                s.usbEnabled = value == "on" ? 1 : 0;
                SetTouchEnable();
                break;
            case Setting::Filter:
                s.filter = filterNumber(value);
                WriteSettings();
                break;
            case Setting::FoilSizeAndLayout:
                s.foilSize = foilSizeOf(value);
                s.layout = layoutOf(value);
                WriteSettings();
                break;
            }
        });
        ASSERT_EQ(controllerValue(setting), value);
    }

    // Away to another page and back: the page is drawn anew.
    void roundTrip(MainPage page)
    {
        showPage(page == MainPage::About ? MainPage::Status : MainPage::About);
        showPage(page);
    }

    // Opens the window on the case's starting value and makes the user's
    // change, with a status read asked before it when the case says so.
    void openAndChange(const UserSettingCase &c)
    {
        openWindow(startingWith(c.setting, c.before));
        showPage(pageOf(c.setting));
        ASSERT_EQ(shownValue(c.setting), c.before);
        simController().clearTransferLog();
        {
            std::optional<ControllerThreadHold> hold;
            if (c.readQueued) {
                hold.emplace();
                beginTick();
            }
            setOnWindow(c.setting, c.chosen);
        }
        awaitController();
    }
};

TEST_P(UserSetting, IsShownOnThePageDrawnAgainBeforeTheNextTick)
{
    const UserSettingCase &c = GetParam();
    openAndChange(c);
    const MainPage page = pageOf(c.setting);
    roundTrip(page);
    EXPECT_EQ(shownValue(c.setting), c.chosen);
    EXPECT_EQ(controllerValue(c.setting), c.chosen);

    // The next tick's read was asked after the change and finds it.
    tick();
    EXPECT_EQ(shownValue(c.setting), c.chosen);
    roundTrip(page);
    EXPECT_EQ(shownValue(c.setting), c.chosen);
    EXPECT_EQ(controllerValue(c.setting), c.chosen);

    // Whatever the window sent meanwhile carried the filter it shows: a
    // redrawn filter box never sent the old one back.
    const int filter =
        c.setting == Setting::Filter ? filterNumber(c.chosen) : knownController().settings.filter;
    for (const SimReport &write : sent(kCmdWriteSettings))
        EXPECT_EQ(write[2], filter);
    if (c.setting == Setting::Filter) {
        EXPECT_FALSE(sent(kCmdWriteSettings).empty());
    }
}

TEST_P(UserSetting, GivesWayToAReadAskedAfterTheChange)
{
    const UserSettingCase &c = GetParam();
    openAndChange(c);
    const MainPage page = pageOf(c.setting);
    setBehindTheWindow(c.setting, c.elsewhere);
    // Not read yet: the window still shows what the user set.
    roundTrip(page);
    EXPECT_EQ(shownValue(c.setting), c.chosen);

    tick();
    roundTrip(page);
    EXPECT_EQ(shownValue(c.setting), c.elsewhere);
    EXPECT_EQ(controllerValue(c.setting), c.elsewhere);
}

INSTANTIATE_TEST_SUITE_P(MainDialog, UserSetting, ::testing::ValuesIn(userSettingCases()),
                         CaseName());

} // namespace
