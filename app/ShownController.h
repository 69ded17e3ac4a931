#pragma once

#include "dialogs/WriteNotice.h"
#include "sharing/ControllerSnapshot.h"

#include <array>
#include <cstdint>

// What the main window shows of the controller, kept in one place: every
// page is drawn from it. Status reads bring the controller's values; the
// settings the user changes on the window (touch reporting, filter, foil
// size, layout) are shown from the moment they are asked for, and so are the
// writes the views and dialogs tell (a threshold, the touch reporting a
// calibration gives back, edge values).
//
// The controller thread runs jobs in the order they were posted, so a status
// read posted after a write finds the written value, or whatever the
// controller made of it since. A read posted before the write may come back
// after the user changed the field, and must not take the change back: each
// write is counted, and each read carries the count at which it was posted.
class ShownController {
public:
    using Ticket = WriteListener::Ticket;
    using WriteCount = std::uint64_t;

    // What a status read posted now carries back with its result.
    WriteCount writesAsked() const { return writes_; }

    // A status read posted when writesAsked() was `postedAt` has come back
    // with `read`. Fields written since that read was posted keep the
    // user's value; all others show the read.
    void showStatus(const ControllerSnapshot &read, WriteCount postedAt);

    // The user asked for a setting; call as its write is posted.
    void setTouchReporting(bool on);
    void setFilter(int filter);
    void setFoilSize(int size);
    void setLayout(char layout);

    // Writes posted by the views and dialogs. A write whose value is known
    // only once it has run keeps the field as shown until then.
    Ticket writePosted(WrittenSetting setting);
    void writeRan(WrittenSetting setting, Ticket ticket, std::uint64_t value);
    // What the views and dialogs are given to tell this object their writes.
    // It keeps this object's address: give it again after a move.
    WriteListener writeListener();

    const ControllerSnapshot &controller() const { return shown_; }

private:
    enum Field { TouchReporting, Filter, FoilSize, Layout, Threshold, EdgeValues, FieldCount };
    static Field fieldOf(WrittenSetting setting);
    void markWritten(Field field);
    static void copyField(Field field, const ControllerSnapshot &from, ControllerSnapshot &to);

    ControllerSnapshot shown_;
    WriteCount writes_ = 0;
    // The write that last set each field, 0 once a read posted after it has
    // been shown.
    std::array<WriteCount, FieldCount> writtenAt_{};
};
