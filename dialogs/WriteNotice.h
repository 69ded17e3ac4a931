#pragma once

#include <cstdint>
#include <functional>

// The views and dialogs post writes of their own (a threshold, the touch
// reporting a calibration gives back, edge values). Whoever shows the
// controller counts them here, so that a status read posted before such a
// write cannot show the value from before it. The main window's state owner
// listens while the window is up; without a listener nothing is counted.
// GUI thread only.
enum class WrittenSetting { TouchReporting, Threshold, EdgeValues };

// Whoever shows the controller registers what it does with a write here;
// the views and dialogs below it only tell. `owner` says who registered, so
// that one can take itself off again without taking off a later one.
struct WriteListener {
    using Ticket = std::uint64_t;
    const void *owner = nullptr;
    // A write of the setting was posted; its value is told with the ticket.
    std::function<Ticket(WrittenSetting)> posted;
    // The write of the ticket has run and left the controller with the value
    // (the edge values: enable, left, right, top, bottom, a byte each from
    // the low end).
    std::function<void(WrittenSetting, Ticket, std::uint64_t)> ran;
};

// A listener without an owner stops the counting.
void setWriteListener(WriteListener listener);
const void *writeListenerOwner();

// What a poster keeps between posting the write and its end.
struct WriteTicket {
    // Which listener took it: a window that went, and the one that may have
    // come after it at the same address, are told apart.
    std::uint64_t listening = 0;
    WriteListener::Ticket ticket = 0;
};

// Call as the write is posted.
WriteTicket noteWritePosted(WrittenSetting setting);
// Call with the value the write left; nothing happens when the listener
// that took the ticket is gone.
void noteWriteRan(WrittenSetting setting, const WriteTicket &ticket, std::uint64_t value);

// Five edge bytes in the order of writeRan's value, and back.
std::uint64_t packEdgeValues(std::uint8_t enable, std::uint8_t left, std::uint8_t right,
                             std::uint8_t top, std::uint8_t bottom);
std::uint8_t edgeByte(std::uint64_t packed, int index);
