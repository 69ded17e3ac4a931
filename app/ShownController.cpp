/*
 * Keeps the window's copy of the controller state and decides, field by field, whether a status
 * read or the user's own write is shown. Each user setting and each posted write raises writes_
 * and stamps the field with it. showStatus keeps the fields stamped after the read was posted and
 * clears the stamps of the rest. writeRan applies a write's result only while its stamp is still
 * the field's latest.
 */
#include "app/ShownController.h"

void ShownController::showStatus(const ControllerSnapshot &read, WriteCount postedAt)
{
    ControllerSnapshot next = read;
    for (int f = 0; f < FieldCount; ++f) {
        const Field field = static_cast<Field>(f);
        // A read posted at count 3, then setFilter stamps Filter with 4: when the read returns, 4
        // > 3 keeps the user's filter, and the stamp stays 4, so any other read posted before that
        // write leaves it too. A field stamped 3 or lower takes the read and its stamp drops to 0.
        if (writtenAt_[field] > postedAt)
            copyField(field, shown_, next);
        else
            writtenAt_[field] = 0;
    }
    shown_ = std::move(next);
}

void ShownController::setTouchReporting(bool on)
{
    shown_.usbEnabled = on ? 1 : 0;
    markWritten(TouchReporting);
}

void ShownController::setFilter(int filter)
{
    shown_.filter = filter;
    markWritten(Filter);
}

void ShownController::setFoilSize(int size)
{
    shown_.foilSize = size;
    markWritten(FoilSize);
}

void ShownController::setLayout(char layout)
{
    shown_.layout = layout;
    markWritten(Layout);
}

ShownController::Ticket ShownController::writePosted(WrittenSetting setting)
{
    markWritten(fieldOf(setting));
    return writes_;
}

WriteListener ShownController::writeListener()
{
    WriteListener listener;
    listener.owner = this;
    listener.posted = [this](WrittenSetting setting) { return writePosted(setting); };
    listener.ran = [this](WrittenSetting setting, Ticket ticket, std::uint64_t value) {
        writeRan(setting, ticket, value);
    };
    return listener;
}

void ShownController::writeRan(WrittenSetting setting, Ticket ticket, std::uint64_t value)
{
    // A later write of the field, or a read posted after this one, knows
    // better. Counts start at 1: a field never marked is not this write's.
    const Field field = fieldOf(setting);
    // A stamp that showStatus reset to 0 also fails this test: a read posted after this write has
    // already shown the controller's value.
    if (ticket == 0 || writtenAt_[field] != ticket)
        return;
    switch (field) {
    case TouchReporting:
        shown_.usbEnabled = value != 0 ? 1 : 0;
        break;
    case Threshold:
        shown_.threshold = static_cast<std::int32_t>(value);
        break;
    case EdgeValues:
        // Bytes 0 to 4 of value hold enable, left, right, top and bottom, in the order edgeByte is
        // asked for them.
        shown_.edgeEnable = edgeByte(value, 0);
        shown_.edgeLeft = edgeByte(value, 1);
        shown_.edgeRight = edgeByte(value, 2);
        shown_.edgeTop = edgeByte(value, 3);
        shown_.edgeBottom = edgeByte(value, 4);
        break;
    default:
        break;
    }
}

ShownController::Field ShownController::fieldOf(WrittenSetting setting)
{
    switch (setting) {
    case WrittenSetting::TouchReporting:
        return TouchReporting;
    case WrittenSetting::Threshold:
        return Threshold;
    case WrittenSetting::EdgeValues:
        return EdgeValues;
    }
    return FieldCount;
}

void ShownController::markWritten(Field field) { writtenAt_[field] = ++writes_; }

void ShownController::copyField(Field field, const ControllerSnapshot &from, ControllerSnapshot &to)
{
    switch (field) {
    case TouchReporting:
        to.usbEnabled = from.usbEnabled;
        break;
    case Filter:
        to.filter = from.filter;
        break;
    case FoilSize:
        to.foilSize = from.foilSize;
        break;
    case Layout:
        to.layout = from.layout;
        break;
    case Threshold:
        to.threshold = from.threshold;
        break;
    case EdgeValues:
        to.edgeEnable = from.edgeEnable;
        to.edgeLeft = from.edgeLeft;
        to.edgeRight = from.edgeRight;
        to.edgeTop = from.edgeTop;
        to.edgeBottom = from.edgeBottom;
        break;
    case FieldCount:
        break;
    }
}
