/*
 * Keeps one listener and a generation count in a function-local static; each setWriteListener
 * bumps the generation, noteWritePosted stamps the ticket with it, and noteWriteRan forwards only
 * a ticket of the current generation, so one posted under an earlier listener is dropped.
 */
#include "dialogs/WriteNotice.h"

namespace {
struct Listening {
    WriteListener listener;
    std::uint64_t generation = 0;
};

Listening &current()
{
    static Listening listening;
    return listening;
}
} // namespace

void setWriteListener(WriteListener listener)
{
    // A listener missing its owner or either function is stored as empty, so the calls below need
    // test only owner.
    if (!listener.owner || !listener.posted || !listener.ran)
        listener = WriteListener();
    current().listener = std::move(listener);
    ++current().generation;
}

const void *writeListenerOwner() { return current().listener.owner; }

WriteTicket noteWritePosted(WrittenSetting setting)
{
    WriteTicket ticket;
    const WriteListener &listener = current().listener;
    if (listener.owner) {
        ticket.listening = current().generation;
        ticket.ticket = listener.posted(setting);
    }
    return ticket;
}

void noteWriteRan(WrittenSetting setting, const WriteTicket &ticket, std::uint64_t value)
{
    const WriteListener &listener = current().listener;
    if (listener.owner && ticket.listening == current().generation)
        listener.ran(setting, ticket.ticket, value);
}

std::uint64_t packEdgeValues(std::uint8_t enable, std::uint8_t left, std::uint8_t right,
                             std::uint8_t top, std::uint8_t bottom)
{
    // Enable 1, left 10, the rest 0 gives 1 | 10 << 8 = 0x0A01; edgeByte(0x0A01, 1) shifts by 8
    // and keeps the low byte, 10.
    return std::uint64_t{enable} | std::uint64_t{left} << 8 | std::uint64_t{right} << 16 |
           std::uint64_t{top} << 24 | std::uint64_t{bottom} << 32;
}

std::uint8_t edgeByte(std::uint64_t packed, int index)
{
    return static_cast<std::uint8_t>(packed >> (8 * index));
}
