// The legacy program's window, where it differs from the main one: one
// product, no foil size group and no parameters dialog, About before
// Custom, lower-case "n/a" on About and its own UART names.
#include "tests/window/WindowExpectations.h"

namespace {

WindowExpectations legacyProgram()
{
    WindowExpectations e;
    e.world.product = SimProduct::KVB;
    e.worldElectrodes = {142, 80, 80};

    e.placedWidgets = {
        {"groupBox_5", "QGroupBox", "tabAdvanced", {10, 20, 281, 61}, 0},
        {"groupBox_6", "QGroupBox", "tabAdvanced", {10, 90, 281, 61}, 0},
        {"pBUpdate", "QPushButton", "groupBox_6", {40, 20, 211, 23}, 7},
    };
    e.tabs = {{"tabSettings", "Settings", MainPage::Status},
              {"tabAdvanced", "Advanced", MainPage::Advanced},
              {"tabAbout", "About", MainPage::About},
              {"tabCustom", "Custom", MainPage::Custom}};
    e.groupTitles = {{"groupBox_2", "Uart"}};
    e.initialTexts = {{"labelUart", "Disable"}};
    e.focusOrder = {"tabWidget",       "checkBoxEnableUSB", "pushButtonRaw", "pushButtonCalib",
                    "pushButtonGraph", "comboBox",          "pBUpdate"};
    e.advancedGroups = {"groupBox_5", "groupBox_6"};
    e.productCaption = "Product Name";

    e.idNeverSeen = "";
    // The product name never changes; the layout is TX/RX.
    e.aboutConnected = {{"label_product_name", "Korvia"},
                        {"labelTouchPoints", "10"},
                        {"labelFirmwareVersion", "1.5"},
                        {"labelControllerVersion", "1.2"},
                        {"labelLayout", "142/80"}};
    e.aboutValuesGone = {{"label_product_name", "Korvia"},
                         {"labelTouchPoints", "n/a"},
                         {"labelFirmwareVersion", "n/a"},
                         {"labelLayout", "n/a"}};
    e.controllerVersionGone = "n/a";
    e.uartNone = "Disable";
    e.uartCases = {
        {"First", true, 1, 5, 1, "NORVALE"},
        {"Second", true, 2, 0, 2, "QZ"},
        {"ThirdUnknownHere", true, 1, 5, 3, "Disable"},
        {"FourthUnknownHere", true, 1, 5, 4, "Disable"},
        {"None", true, 1, 5, 0, "Disable"},
        {"FirmwareTooOld", true, 1, 4, 1, "Disable"},
        {"TenthMinorIsNewer", true, 1, 10, 2, "QZ"},
        {"NoController", false, 1, 5, 1, "Disable"},
    };

    // The older form carries the filter alone.
    e.settingsAfterFilter = {};
    // Its buttons and command controls are the ones both programs have.
    e.windowButtons = {};
    e.foilSizeGroup = false;
    e.commandControls = {};
    e.firmwareName = "KVBR1";
    e.startupLogs = {{"KVB", SimProduct::KVB, {142, 80, 80}}};

    e.simConfigFile = "SIM_PRODUCT=KVB\n";
    e.foundAnnouncement = "Found the Device\n";
    return e;
}

} // namespace

const WindowExpectations &expected()
{
    static const WindowExpectations e = legacyProgram();
    return e;
}
