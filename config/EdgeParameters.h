#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class ControllerState;

// The controller's edge enhancement setting: a switch and one value per foil
// edge. The values live in ControllerState (edgeEnable .. edgeBottom); their
// text accessors, ControllerState::edgeValueText, setEdgeValue and
// exportEdgeValues, are defined with the rest of this in EdgeParameters.cpp.

// The five names in their fixed order: the order of the dialog's rows and of
// the lines of a parameter file. Names are compared case-sensitively.
const std::vector<std::string> &edgeParameterNames();

// The five fields copied out of the record, in the order of
// edgeParameterNames. The record belongs to the controller thread; the
// dialog keeps this copy of what the controller held when its last job
// ended.
struct EdgeValues {
    std::array<std::uint8_t, 5> fields{};

    // The text form of the named value, as ControllerState::edgeValueText
    // gives it: "N/A" for a name that is not one of the five.
    std::string text(const std::string &name) const;
};

EdgeValues edgeValuesOf(const ControllerState &state);

// Outcome of checking a typed value: the message is empty when accepted.
struct EdgeCheck {
    bool accepted = true;
    std::string message;
};

// Range check of a value text for a parameter. A name that is not one of the
// five is accepted without looking at the value.
EdgeCheck checkEdgeValue(const std::string &name, const std::string &text);

// What checkEdgeValue says about a text that is not a number at all (no
// digits, or beyond 32 bits); the range messages cannot describe that.
extern const char *const kEdgeNotANumberMessage;

// Text to integer, as every value text is read: leading white space, an optional sign, then decimal digits up to the first
// other character, which ends the number. Empty when there is no digit or
// the number does not fit a signed 32-bit integer.
std::optional<std::int32_t> parseEdgeInteger(const std::string &text);
