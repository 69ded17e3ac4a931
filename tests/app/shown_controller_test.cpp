// Interleavings of the user's changes and status reads that a window test
// cannot line up: several changes to one field with a read asked between
// them, and reads that are late for one field and in time for another.
#include "app/ShownController.h"

#include <gtest/gtest.h>

namespace {

ControllerSnapshot attached()
{
    ControllerSnapshot c;
    c.connected = 1;
    c.usbEnabled = 1;
    c.filter = 1;
    c.foilSize = 100;
    c.layout = 'B';
    c.fps = 120;
    return c;
}

TEST(ShownController, AReadAskedBetweenTwoChangesOfAFieldKeepsTheLaterOne)
{
    ShownController shown;
    shown.showStatus(attached(), shown.writesAsked());
    shown.setTouchReporting(false);
    const ShownController::WriteCount between = shown.writesAsked();
    shown.setTouchReporting(true);

    // The read found the first change; the second is still on its way.
    ControllerSnapshot read = attached();
    read.usbEnabled = 0;
    shown.showStatus(read, between);
    EXPECT_EQ(shown.controller().usbEnabled, 1);

    shown.showStatus(read, shown.writesAsked());
    EXPECT_EQ(shown.controller().usbEnabled, 0) << "a read asked after both has the last word";
}

TEST(ShownController, EachFieldGivesWayOnlyToAReadAskedAfterItsOwnChange)
{
    ShownController shown;
    shown.showStatus(attached(), shown.writesAsked());
    shown.setFilter(2);
    const ShownController::WriteCount afterFilter = shown.writesAsked();
    shown.setLayout('S');
    shown.setFoilSize(120);

    // Asked after the filter change, before the size: another program set
    // filter 1 meanwhile.
    ControllerSnapshot read = attached();
    read.fps = 90;
    shown.showStatus(read, afterFilter);
    EXPECT_EQ(shown.controller().filter, 1);
    EXPECT_EQ(shown.controller().layout, 'S');
    EXPECT_EQ(shown.controller().foilSize, 120);
    EXPECT_EQ(shown.controller().fps, 90) << "what the user never sets always comes from the read";

    shown.showStatus(read, shown.writesAsked());
    EXPECT_EQ(shown.controller().layout, 'B');
    EXPECT_EQ(shown.controller().foilSize, 100);
}

// Writes the views and dialogs tell: the threshold of two Raw Graph saves
// whose jobs end in the other order shows the later save's value.
TEST(ShownController, TheLaterOfTwoWritesOfAFieldKeepsItWhicheverEndsFirst)
{
    ShownController shown;
    setWriteListener(shown.writeListener());
    shown.showStatus(attached(), shown.writesAsked());
    const WriteTicket first = noteWritePosted(WrittenSetting::Threshold);
    const WriteTicket second = noteWritePosted(WrittenSetting::Threshold);
    noteWriteRan(WrittenSetting::Threshold, second, 50);
    noteWriteRan(WrittenSetting::Threshold, first, 40);
    setWriteListener(WriteListener());
    EXPECT_EQ(shown.controller().threshold, 50) << "the earlier write's end took the later one back";
}

// A switch of controllers starts the window's state afresh at the same
// address, and the counts start again: a write posted before the switch that
// ends after it belongs to the old controller, even when its ticket matches
// one of the new controller's.
TEST(ShownController, AWritePostedBeforeASwitchIsNotShownOfTheNewController)
{
    ShownController shown;
    setWriteListener(shown.writeListener());
    shown.showStatus(attached(), shown.writesAsked());
    const WriteTicket beforeSwitch = noteWritePosted(WrittenSetting::Threshold);

    shown = ShownController();
    setWriteListener(shown.writeListener());
    shown.showStatus(attached(), shown.writesAsked());
    const WriteTicket afterSwitch = noteWritePosted(WrittenSetting::Threshold);
    ASSERT_EQ(afterSwitch.ticket, beforeSwitch.ticket);

    noteWriteRan(WrittenSetting::Threshold, beforeSwitch, 99);
    EXPECT_NE(shown.controller().threshold, 99) << "the old controller's write showed on the new one";
    noteWriteRan(WrittenSetting::Threshold, afterSwitch, 60);
    setWriteListener(WriteListener());
    EXPECT_EQ(shown.controller().threshold, 60);
}

} // namespace
