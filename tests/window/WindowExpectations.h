#pragma once

#include "app/WindowVariant.h"
#include "sim/SimConfig.h"

#include <QRect>

#include <cstdint>
#include <string>
#include <vector>

// What one program's main window shows and does where the two programs
// differ. The window tests both programs share run the same cases over
// either program's window; each test program links the expectations of the
// program it tests (MainExpectations.cpp or LegacyExpectations.cpp).

struct NamedText {
    const char *name;  // object name
    const char *text;
};

struct PlacedWidget {
    const char *name;
    const char *className;
    const char *parent;
    QRect geometry;
    int pointSize;  // 0: the window's default font
};

struct TabPage {
    const char *name;
    const char *text;
    MainPage page;
};

struct UartCase {
    const char *name;
    bool attached;
    int major;
    int minor;
    int uartMode;
    const char *expected;
};

struct WindowButton {
    const char *button;
    const char *dialogClass;
};

// A control that sends commands (an update holds it), and whether it is
// usable before any update.
struct CommandControl {
    const char *name;
    bool enabledWhenIdle;
};

struct StartupLogCase {
    const char *name;
    SimProduct product;
    SimElectrodes electrodes;
};

struct WindowExpectations {
    // The controller the program is made for, attached, as the simulator
    // starts it; its electrodes as the controller reports them.
    SimConfig world;
    SimElectrodes worldElectrodes;

    // The form, where it differs from the other program's: widgets placed
    // otherwise or only here, group titles and texts before any controller
    // was seen, the focus chain, the Advanced page's groups.
    std::vector<PlacedWidget> placedWidgets;
    std::vector<TabPage> tabs;  // in tab order
    std::vector<NamedText> groupTitles;
    std::vector<NamedText> initialTexts;
    std::vector<const char *> focusOrder;       // reading order
    std::vector<const char *> advancedGroups;  // sorted by name
    const char *productCaption;                // above label_product_name

    // What the pages show.
    const char *idNeverSeen;                 // the ID label before any controller answered
    std::vector<NamedText> aboutConnected;   // About with the world's controller
    std::vector<NamedText> aboutValuesGone;  // About's values without a controller
    const char *controllerVersionGone;       // once About was redrawn without a controller
    const char *uartNone;  // the Custom page without a UART protocol
    std::vector<UartCase> uartCases;

    // What the actions send and open, beyond what both programs have.
    // The bytes a settings write carries after the filter byte, with the
    // world's controller's settings.
    std::vector<std::uint8_t> settingsAfterFilter;
    std::vector<WindowButton> windowButtons;
    // The Advanced page's foil size and layout, set with Set and Save.
    bool foilSizeGroup;
    std::vector<CommandControl> commandControls;
    std::string firmwareName;                 // as an update names the world's product
    std::vector<StartupLogCase> startupLogs;  // the products whose log is written

    // The real simulated program: its "ctrlsim.conf" (nullptr: none) and
    // what it prints once it found the controller (nullptr: nothing).
    const char *simConfigFile;
    const char *foundAnnouncement;
};

const WindowExpectations &expected();
