// A controller that is plugged in but that this user may not open: the
// window says so once per attach, with what to do, instead of showing it as
// missing.
#include "tests/support/WindowTest.h"

#include "app/StatusShown.h"
#include "sharing/ControllerSnapshot.h"
#include "sim/SimBackend.h"
#include "tests/support/TestSupport.h"

#include <QLabel>
#include <QMessageBox>

#include <algorithm>
#include <cerrno>
#include <ostream>
#include <string>
#include <vector>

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

// Beside the USB picture: what the window says while no controller answers.
enum class Plug { None, Refused, Present };

struct FirstRunCase {
    const char *name;
    Plug plug;
    // Parts the text must hold; none: the text is hidden.
    std::vector<const char *> says;
};

void PrintTo(const FirstRunCase &c, std::ostream *out) { *out << c.name; }

class FirstRun : public WindowTest, public ::testing::WithParamInterface<FirstRunCase> {
protected:
    QLabel *absence() const { return widget<QLabel>("labelNoController"); }
};

TEST_P(FirstRun, SaysWhatIsMissingBesideTheSymbol)
{
    const FirstRunCase &c = GetParam();
    startWorld(c.plug == Plug::None ? noController() : knownController());
    if (c.plug == Plug::Refused)
        simController().setOpenReadWriteFails(true, EACCES);
    openWindow();
    poll();
    QLabel *label = absence();
    ASSERT_NE(label, nullptr);
    if (c.says.empty()) {
        EXPECT_TRUE(label->isHidden()) << label->text().toStdString();
        EXPECT_TRUE(showsImage("labelGraph", ":/USB/USB_ACTIVE"));
        return;
    }
    EXPECT_FALSE(label->isHidden());
    const std::string shown = label->text().toStdString();
    for (const char *part : c.says)
        EXPECT_NE(shown.find(part), std::string::npos) << part << " in: " << shown;
    // All of it in the room the form has for it: under the status box,
    // inside the tab.
    const QRect needed = label->fontMetrics().boundingRect(
        QRect(0, 0, label->width(), 1000), Qt::TextWordWrap, label->text());
    EXPECT_LE(needed.height(), label->height()) << "the text is cut off";
    EXPECT_TRUE(label->parentWidget()->rect().contains(label->geometry()));
    EXPECT_FALSE(label->geometry().intersects(widget<QWidget>("groupBox")->geometry()));
    EXPECT_FALSE(label->geometry().intersects(widget<QWidget>("groupBox_3")->geometry()));

    // The controller answers at last: the window looks as it always did.
    if (c.plug == Plug::Refused)
        simController().setOpenReadWriteFails(false);
    else
        simController().replug();
    poll();
    EXPECT_TRUE(label->isHidden()) << label->text().toStdString();
    EXPECT_TRUE(showsImage("labelGraph", ":/USB/USB_ACTIVE"));

    // And says so again when it is gone.
    simController().unplug();
    poll();
    EXPECT_FALSE(label->isHidden());
    EXPECT_NE(label->text().toStdString().find("No controller found"), std::string::npos);
}

// What the Settings tab says while nothing answers: a replay reached no
// device, so it never sends the user to the cable or the udev rule.
TEST(ControllerAbsence, TheTextFitsWhyNothingAnswers)
{
    struct Case {
        const char *name;
        bool connected;
        int refusedError;
        bool replaying;
        std::vector<std::string> says;
        std::vector<std::string> neverSays;
    };
    const std::vector<Case> cases = {
        {"Missing", false, 0, false, {"No controller found", "70-ctrltool.rules"}, {"replay"}},
        {"Refused", false, EACCES, false, {"may not open it", "70-ctrltool.rules"}, {"replay"}},
        {"ReplayRanOut", false, 0, true, {"replay has ended"}, {"udev", "plugged in", "No controller found"}},
        {"ReplayOfARefusal", false, EACCES, true, {"replay has ended"}, {"udev", "may not open"}},
        {"Answering", true, 0, true, {}, {"replay", "udev"}},
    };
    for (const Case &c : cases) {
        ControllerSnapshot state;
        state.connected = c.connected;
        const std::string text = controllerAbsenceText(state, c.refusedError, c.replaying).toStdString();
        EXPECT_EQ(text.empty(), c.says.empty()) << c.name << ": " << text;
        for (const std::string &part : c.says)
            EXPECT_NE(text.find(part), std::string::npos) << c.name << ": " << text;
        for (const std::string &part : c.neverSays)
            EXPECT_EQ(text.find(part), std::string::npos) << c.name << ": " << text;
    }
}

INSTANTIATE_TEST_SUITE_P(
    MainDialog, FirstRun,
    ::testing::Values(
        FirstRunCase{"NoController", Plug::None,
                     {"No controller found", "plugged in", "70-ctrltool.rules",
                      "unplug and plug it in again"}},
        FirstRunCase{"Refused", Plug::Refused,
                     {"may not open it", "70-ctrltool.rules", "unplug and plug it in again"}},
        FirstRunCase{"Present", Plug::Present, {}}),
    CaseName());

} // namespace
