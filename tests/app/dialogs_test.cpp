// The two small dialogs the views open: the area prompt and the notice.
#include "dialogs/Message.h"
#include "dialogs/ModalRunner.h"
#include "dialogs/Prompt.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <string>

namespace {

// The cases table below drives the dialog through its three ways to close. The layout checks after
// the loop run on a separate dialog that no hook touched.
TEST(MessageDialog, ButtonsSetTheAnswerAndCloseRejected)
{
    struct Case {
        const char *button;
        bool before;
        bool expected;
    };
    // OK and Cancel each start from the opposite value, so a change is visible. Escape runs once
    // from each value to show that rejecting leaves the answer as it was.
    const Case cases[] = {{"ok", false, true}, {"cancel", true, false}, {"escape", true, true},
                          {"escape", false, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.button);
        // messageAnswer is global and outlives each dialog, so it is set before construction to
        // give every case a known starting value.
        messageAnswer = c.before;
        Message message;
        EXPECT_EQ(message.windowTitle(), "Prompt");
        EXPECT_EQ(message.size(), QSize(180, 100));
        EXPECT_EQ(message.parent(), nullptr);
        int result = -1;
        bool closedByButton = false;
        // The hook runs in place of the dialog's modal loop. It captures c by reference, so it
        // must be cleared before the next case replaces c.
        setModalHook([&](QDialog &dialog) {
            auto &m = static_cast<Message &>(dialog);
            if (std::string(c.button) == "ok")
                m.okButton()->click();
            else if (std::string(c.button) == "cancel")
                m.cancelButton()->click();
            else
                m.reject();
            // Read inside the hook, before runModal can close anything itself, so it shows that
            // the button or reject() hid the dialog.
            closedByButton = !m.isVisible();
        });
        result = runModal(message);
        setModalHook({});
        EXPECT_EQ(messageAnswer, c.expected);
        // The result is Rejected for every case, OK included, so the answer is carried only
        // through messageAnswer.
        EXPECT_EQ(result, QDialog::Rejected);
        EXPECT_TRUE(closedByButton) << "the runner closes what a hook leaves open";
        EXPECT_FALSE(message.isVisible());
    }
    const Message message;
    EXPECT_EQ(message.okButton()->geometry(), QRect(15, 70, 50, 20));
    EXPECT_EQ(message.cancelButton()->geometry(), QRect(115, 70, 50, 20));
    const auto labels = message.findChildren<QLabel *>();
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels[0]->text(), "save the area?");
    EXPECT_EQ(labels[0]->geometry(), QRect(15, 0, 150, 60));
}

// The notice must wrap onto more than one line and still fit the label's 120-pixel height at its
// 300-pixel width.
TEST(PromptDialog, WrapsALongNoticeCentredAndClosesOnOk)
{
    const QString longText =
        "area is too small! Draw a larger rectangle across the screen and release the button "
        "only when it covers the part of the foil that should answer touches.";
    Prompt prompt(longText);
    EXPECT_EQ(prompt.windowTitle(), "Prompt");
    EXPECT_EQ(prompt.size(), QSize(320, 180));
    EXPECT_EQ(prompt.parent(), nullptr);
    QLabel *notice = prompt.noticeLabel();
    EXPECT_EQ(notice->text(), longText);
    EXPECT_EQ(notice->geometry(), QRect(10, 0, 300, 120));
    EXPECT_EQ(notice->alignment(), Qt::AlignCenter);
    EXPECT_TRUE(notice->wordWrap());
    // One line's height is the lower bound: a taller heightForWidth(300) proves the text wrapped.
    const int oneLine = notice->fontMetrics().height();
    EXPECT_GT(notice->heightForWidth(300), oneLine) << "the text spans more than one line";
    EXPECT_LE(notice->heightForWidth(300), 120);
    EXPECT_EQ(prompt.okButton()->geometry(), QRect(130, 140, 60, 20));

    // The runner closes whatever a hook leaves open: OK has to close it itself.
    bool closedByOk = false;
    setModalHook([&closedByOk](QDialog &dialog) {
        static_cast<Prompt &>(dialog).okButton()->click();
        closedByOk = !dialog.isVisible();
    });
    // The result is Rejected even though OK was clicked; only closedByOk shows that the button did
    // its job.
    EXPECT_EQ(runModal(prompt), QDialog::Rejected);
    EXPECT_TRUE(closedByOk);
    EXPECT_FALSE(prompt.isVisible());
    setModalHook({});
}

}  // namespace
