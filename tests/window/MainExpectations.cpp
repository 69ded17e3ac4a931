// The main program's window, where it differs from the legacy one.
#include "tests/window/WindowExpectations.h"

namespace {

// Fills every field the shared window tests read for the main program. Where the legacy program
// sets its product explicitly, this one takes the simulator's default world, so every value below
// must match what that default controller reports.
WindowExpectations mainProgram()
{
    WindowExpectations e;
    e.world = SimConfig{};
    // About shows these as "RX:48 TX:24" below: 24 appears as TX and 48 as RX. The startup log
    // case for KVM carries the same triple.
    e.worldElectrodes = {24, 48, 48};

    // The four Advanced groups are stacked at 3, 53, 103 and 166, each starting about where the
    // previous one ends (53 + 51 = 104, 103 + 61 = 164). The last one ends at 217, inside the tab.
    // pBUpdate's point size 7 is the only own font in this list.
    e.placedWidgets = {
        {"groupBox_5", "QGroupBox", "tabAdvanced", {10, 3, 281, 51}, 0},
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
    };
    // Custom comes before About here, the reverse of the legacy order; the layout test compares
    // name and text index by index.
    e.tabs = {{"tabSettings", "Settings", MainPage::Status},
              {"tabAdvanced", "Advanced", MainPage::Advanced},
              {"tabCustom", "Custom", MainPage::Custom},
              {"tabAbout", "About", MainPage::About}};
    // The UART group's title is upper case here, where the legacy form has "Uart".
    e.groupTitles = {
        {"groupBox_7", "Firmware Supported Foil Size"},
        {"groupBox_8", "Advanced Parameters Settings"},
        {"groupBox_2", "UART"},
    };
    e.initialTexts = {{"textFoilSize", ""},      {"label_6", "Size"},
                      {"label_7", "Layout"},     {"pushButtonSizeSet", "Set"},
                      {"settingsButton", "Settings"}};
    // The foil size controls follow pBUpdate left to right by x (41, 141, 222), then the settings
    // button in the group below.
    e.focusOrder = {"tabWidget",       "checkBoxEnableUSB", "pushButtonRaw",
                    "pushButtonCalib", "pushButtonGraph",   "comboBox",
                    "pBUpdate",        "textFoilSize",      "comboBoxLayout",
                    "pushButtonSizeSet", "settingsButton"};
    // Kept sorted by name because the Advanced page test sorts the names it finds before
    // comparing.
    e.advancedGroups = {"groupBox_5", "groupBox_6", "groupBox_7", "groupBox_8"};
    e.productCaption = "Hardware";

    e.idNeverSeen = "N/A";
    e.aboutConnected = {{"label_product_name", "KVMR1"},
                        {"labelTouchPoints", "10"},
                        {"labelFirmwareVersion", "1.5"},
                        {"labelControllerVersion", "1.8"},
                        {"labelLayout", "RX:48 TX:24"}};
    // Unlike the legacy program, the product name is cleared too once no controller answers.
    e.aboutValuesGone = {{"label_product_name", "N/A"},
                         {"labelTouchPoints", "N/A"},
                         {"labelFirmwareVersion", "N/A"},
                         {"labelLayout", "N/A"}};
    // The program's own version, with or without a controller.
    e.controllerVersionGone = "1.8";
    e.uartNone = "Disabled";
    // 1.4 and 0.9 show uartNone while 1.5, 1.6, 1.10 and 2.0 show a name, so minor 10 must compare
    // as a number above 5. Modes 1 to 4 have names; 0 and 5 do not. Without a controller, uartNone
    // shows whatever the version.
    e.uartCases = {
        {"FirmwareTooOld", true, 1, 4, 1, "Disabled"},
        {"First", true, 1, 5, 1, "NORVALE"},
        {"TenthMinorIsNewer", true, 1, 10, 2, "QZ"},
        {"Third", true, 2, 0, 3, "TQM"},
        {"Fourth", true, 1, 6, 4, "HLN"},
        {"MajorZero", true, 0, 9, 1, "Disabled"},
        {"None", true, 1, 5, 0, "Disabled"},
        {"FifthUnknown", true, 1, 5, 5, "Disabled"},
        {"NoController", false, 1, 5, 1, "Disabled"},
    };

    // Layout, foil size (big-endian) and the edge enhancement parameters.
    e.settingsAfterFilter = {'B', 0, 100, 1, 10, 20, 30, 40};
    // Appended by the buttons test after Raw and Graph, so the settings button must open exactly
    // one parentless ParamDialog per click.
    e.windowButtons = {{"settingsButton", "ParamDialog"}};
    e.foilSizeGroup = true;
    // The foil size group is locked until its Set button is pressed.
    e.commandControls = {{"comboBoxLayout", false},
                         {"textFoilSize", false},
                         {"pushButtonSizeSet", true},
                         {"settingsButton", true}};
    e.firmwareName = "KVMR1";
    // Both products write a startup log here; the legacy program lists only KVB.
    e.startupLogs = {{"KVM", SimProduct::KVM, {24, 48, 48}},
                     {"KVB", SimProduct::KVB, {142, 80, 80}}};

    // Null: program_run_test writes no ctrlsim.conf, and the SecondCopy test skips its output
    // check.
    e.simConfigFile = nullptr;
    e.foundAnnouncement = nullptr;
    return e;
}

} // namespace

const WindowExpectations &expected()
{
    // Built on the first call and shared afterwards, so every test reads one unchanging set of
    // expectations.
    static const WindowExpectations e = mainProgram();
    return e;
}
