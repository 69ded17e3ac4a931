#include "app/ShownController.h"

void ShownController::showStatus(const ControllerSnapshot &read, WriteCount postedAt)
{
    ControllerSnapshot next = read;
    for (int f = 0; f < FieldCount; ++f) {
        const Field field = static_cast<Field>(f);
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
    case FieldCount:
        break;
    }
}
