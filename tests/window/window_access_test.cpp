// A controller that is plugged in but that this user may not open: the
// window says so once per attach, with what to do, instead of showing it as
// missing.
#include "tests/support/WindowTest.h"

#include "sim/SimBackend.h"
#include "tests/support/TestSupport.h"

#include <QMessageBox>

#include <algorithm>
#include <cerrno>
#include <ostream>
#include <string>

namespace {

int hintsShown(const std::vector<ShownDialog> &dialogs)
{
    return static_cast<int>(std::count_if(dialogs.begin(), dialogs.end(), [](const ShownDialog &d) {
        return d.title == "Controller not accessible";
    }));
}

bool diagSays(const std::string &part)
{
    const auto &lines = capturedDiagLines();
    return std::any_of(lines.begin(), lines.end(),
                       [&part](const std::string &line) { return line.find(part) != std::string::npos; });
}

// The two ways the system says that this user may not open the device.
struct RefusalCase {
    const char *name;
    int errorNumber;
    const char *systemText;
};

void PrintTo(const RefusalCase &c, std::ostream *out) { *out << c.name; }

class AccessRefused : public WindowTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(AccessRefused, IsToldOncePerAttach)
{
    const RefusalCase &c = GetParam();
    SimConfig config = knownController();
    startWorld(config);
    simController().setOpenReadWriteFails(true, c.errorNumber);
    openWindow();
    poll();
    ASSERT_EQ(hintsShown(dialogs), 1);
    const ShownDialog &hint = *std::find_if(dialogs.begin(), dialogs.end(), [](const ShownDialog &d) {
        return d.title == "Controller not accessible";
    });
    EXPECT_NE(hint.text.find("may not open it"), std::string::npos) << hint.text;
    EXPECT_NE(hint.text.find("udev rule"), std::string::npos) << hint.text;
    EXPECT_NE(hint.text.find("70-ctrltool.rules"), std::string::npos) << hint.text;
    EXPECT_TRUE(diagSays(c.systemText)) << "the system's error goes to the output";

    // The next polls find it just as locked: no second box.
    poll();
    poll();
    EXPECT_EQ(hintsShown(dialogs), 1);
    EXPECT_EQ(text("labelFPS"), "N/A");

    // Pulled out and plugged in again, still locked: told again.
    simController().unplug();
    poll();
    simController().replug();
    poll();
    EXPECT_EQ(hintsShown(dialogs), 2);

    // Once the rule is in place the controller shows as usual.
    simController().setOpenReadWriteFails(false);
    poll();
    EXPECT_TRUE(showsImage("labelGraph", ":/USB/USB_ACTIVE"));
    EXPECT_EQ(hintsShown(dialogs), 2);
}

INSTANTIATE_TEST_SUITE_P(
    MainDialog, AccessRefused,
    ::testing::Values(RefusalCase{"NoPermission", EACCES, "Permission denied"},
                      RefusalCase{"NotPermitted", EPERM, "Operation not permitted"}),
    CaseName());

TEST_F(WindowTest, AnOpenFailingForAnotherReasonGivesNoAccessHint)
{
    startWorld(knownController());
    simController().setOpenReadWriteFails(true, EBUSY);
    openWindow();
    poll();
    EXPECT_EQ(hintsShown(dialogs), 0);
    EXPECT_TRUE(showsImage("labelGraph", ":/USB/USB_INACTIVE"));
}

} // namespace
