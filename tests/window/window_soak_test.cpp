// A long run of everything that goes wrong at an installer's bench, against
// the real window: plugs pulled and put back, transfers that fail or come
// back short, another controller or the loader on the same port, and the
// views and dialogs opened and closed in between. Waits run on the
// simulator's clock, so thousands of polls take seconds.
#include "dialogs/ModalRunner.h"
#include "link/ControllerState.h"
#include "sim/SimBackend.h"
#include "tests/support/WindowTest.h"

#include <QCoreApplication>
#include <QDialog>

#include <random>
#include <string>

namespace {

class WindowSoak : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // The views get a few rounds with the controller thread while they
        // are open, so their frame requests really run before they close.
        setModalHook([this](QDialog &dialog) {
            recordDialog(dialog);
            for (int i = 0; i < 3; ++i) {
                awaitController();
                QCoreApplication::processEvents();
            }
            dialog.reject();
        });
    }

    // Pulls the plug, lets `change` alter the device meanwhile, puts it back.
    void replugAs(const std::function<void(SimConfig &)> &change)
    {
        if (plugged_) {
            simController().unplug();
            poll();
        }
        simController().updateConfig(change);
        simController().replug();
        plugged_ = true;
    }

    // No fault pending, the program's own controller in its application:
    // after two polls the window must show it again, with one handle open.
    void expectItComesBack(int step)
    {
        SCOPED_TRACE("step " + std::to_string(step));
        const SimConfig known = knownController();
        replugAs([&known](SimConfig &c) {
            c.failTransfer = 0;
            c.shortReplyAt = 0;
            c.product = known.product;
            c.mode = known.mode;
        });
        poll();
        poll();
        EXPECT_TRUE(record().connected);
        EXPECT_TRUE(showsImage("labelGraph", ":/USB/USB_ACTIVE"));
        expectTexts(expected().aboutConnected);
        EXPECT_EQ(simController().openHandleCount(), 1);
    }

    bool plugged_ = true;
};

TEST_F(WindowSoak, ThousandsOfPollsThroughFaultsEndWithTheControllerShownAndNoHandleLeft)
{
    openWindow();
    std::vector<const char *> dialogButtons = {"pushButtonRaw", "pushButtonGraph"};
    for (const WindowButton &b : expected().windowButtons)
        dialogButtons.push_back(b.button);
    const SimProduct products[] = {SimProduct::KVM, SimProduct::KVA, SimProduct::KVB};
    const SimMode modes[] = {SimMode::Application, SimMode::Loader, SimMode::LoaderFixed};

    std::mt19937 random(20261215);
    const auto pick = [&random](int n) {
        return std::uniform_int_distribution<int>(0, n - 1)(random);
    };
    constexpr int kSteps = 3000;
    for (int step = 1; step <= kSteps; ++step) {
        switch (pick(20)) {
        case 0:
            simController().unplug();
            plugged_ = false;
            break;
        case 1:
            if (!plugged_) {
                simController().replug();
                plugged_ = true;
            }
            break;
        case 2: {
            const int at = transfersSoFar() + 1 + pick(4);
            simController().updateConfig([at](SimConfig &c) { c.failTransfer = at; });
            break;
        }
        case 3: {
            const int at = simController().getFeatureCount() + 1 + pick(3);
            const int bytes = pick(64);
            simController().updateConfig([at, bytes](SimConfig &c) {
                c.shortReplyAt = at;
                c.shortReplyBytes = bytes;
            });
            break;
        }
        case 4: {
            const SimProduct product = products[pick(3)];
            replugAs([product](SimConfig &c) { c.product = product; });
            break;
        }
        case 5: {
            const SimMode mode = modes[pick(3)];
            replugAs([mode](SimConfig &c) { c.mode = mode; });
            break;
        }
        case 6:
            if (pick(4) == 0)
                click(dialogButtons[static_cast<std::size_t>(pick(int(dialogButtons.size())))]);
            break;
        default:
            break;
        }
        poll();
        ASSERT_LE(simController().openHandleCount(), 1) << "step " << step;
        if (step % 250 == 0) {
            expectItComesBack(step);
            if (HasFailure())
                return;
        }
    }
    EXPECT_FALSE(dialogs.empty()) << "the views and dialogs were opened in between";

    // Pulled for good: the window lets go of the controller.
    simController().unplug();
    poll();
    EXPECT_FALSE(record().connected);
    EXPECT_EQ(simController().openHandleCount(), 0);
}

} // namespace
