// What only the legacy program's window has: no foil size group nor
// parameters dialog, one product it shows (and others it does not), and the
// customer word it reads itself. Everything both programs' windows do is in
// tests/window.
#include "link/ControllerState.h"
#include "sim/SimBackend.h"
#include "tests/support/WindowTest.h"

#include <optional>
#include <ostream>
#include <string>

namespace {

using LegacyWindow = WindowTest;

TEST_F(LegacyWindow, HasNoFoilSizeAndNoParametersGroup)
{
    openWindow();
    for (const char *name : {"groupBox_7", "textFoilSize", "label_6", "comboBoxLayout", "label_7",
                             "pushButtonSizeSet", "groupBox_8", "settingsButton"})
        EXPECT_EQ(window->findChild<QObject *>(QString::fromLatin1(name)), nullptr) << name;
}

struct ForeignCase {
    const char *name;
    SimProduct product;
    std::optional<SimElectrodes> electrodes;
};

void PrintTo(const ForeignCase &c, std::ostream *out) { *out << c.name; }

class ForeignController : public WindowTest, public ::testing::WithParamInterface<ForeignCase> {};

TEST_P(ForeignController, IsNotShown)
{
    SimConfig config;
    config.product = GetParam().product;
    config.electrodes = GetParam().electrodes;
    openWindow(config);
    poll();
    showPage(MainPage::About);
    EXPECT_FALSE(record().connected);
    EXPECT_FALSE(workFileExists("VeC.log"));
    EXPECT_TRUE(showsImage("labelGraph", ":/USB/USB_INACTIVE"));
    EXPECT_EQ(text("label_ID"), "");
    expectTexts(expected().aboutValuesGone);
    EXPECT_EQ(text("labelControllerVersion"), "n/a");
    showPage(MainPage::Status);
    EXPECT_EQ(text("labelFPS"), "N/A");
}

INSTANTIATE_TEST_SUITE_P(
    LegacyMainDialog, ForeignController,
    ::testing::Values(ForeignCase{"KVM", SimProduct::KVM, std::nullopt},
                      ForeignCase{"KVA", SimProduct::KVA, std::nullopt},
                      ForeignCase{"ThresholdRowsDiffer", SimProduct::KVB, SimElectrodes{142, 80, 79}}),
    CaseName());

struct CustomerCase {
    const char *name;
    const char *file; // nullptr: no file
    const char *firmwareName;
};

void PrintTo(const CustomerCase &c, std::ostream *out) { *out << c.name; }

class CustomerSetting : public WindowTest, public ::testing::WithParamInterface<CustomerCase> {};

TEST_P(CustomerSetting, IsReadBeforeTheProductIsNamed)
{
    const CustomerCase &c = GetParam();
    if (c.file)
        writeWorkFile("kvctrl.conf", c.file);
    // The loader the update meets cannot be asked its product.
    SimConfig config = knownController();
    config.fixedLoader = true;
    openWindow(config);
    ASSERT_TRUE(record().connected);
    EXPECT_EQ(record().firmwareName(), c.firmwareName);

    // A failed update against the loader names it the same way.
    runUpdate();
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
    CaseName());

} // namespace
