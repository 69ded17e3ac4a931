#include "config/EdgeParameters.h"

#include "link/ControllerState.h"

#include <QByteArray>
#include <QFile>
#include <QSaveFile>


namespace {

struct EdgeParameter {
    const char *name;
    std::uint8_t ControllerState::*field;
    int lowest;
    int highest;
    const char *rangeMessage;
};

const char kEnableRange[] = "Integer range from 0 or 1";
const char kEdgeRange[] = "Integer range from 0 to 100";

// Row order of the dialog and line order of the parameter file.
const EdgeParameter kParameters[] = {
    {"EDGE_ENHANCE_ENABLE", &ControllerState::edgeEnable, 0, 1, kEnableRange},
    {"EDGE_ENHANCE_LEFT", &ControllerState::edgeLeft, 0, 100, kEdgeRange},
    {"EDGE_ENHANCE_RIGHT", &ControllerState::edgeRight, 0, 100, kEdgeRange},
    {"EDGE_ENHANCE_TOP", &ControllerState::edgeTop, 0, 100, kEdgeRange},
    {"EDGE_ENHANCE_BOTTOM", &ControllerState::edgeBottom, 0, 100, kEdgeRange},
};

constexpr std::size_t kParameterCount = sizeof(kParameters) / sizeof(kParameters[0]);
static_assert(kParameterCount == std::tuple_size<decltype(EdgeValues::fields)>::value,
              "one copied value per parameter");

// Position of the parameter in the table; kParameterCount for any other name.
std::size_t findParameter(const std::string &name)
{
    std::size_t index = 0;
    while (index < kParameterCount && name != kParameters[index].name)
        ++index;
    return index;
}

std::string valueText(std::uint8_t value) { return std::to_string(static_cast<unsigned>(value)); }

bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

} // namespace

const char *const kEdgeNotANumberMessage = "Integer value required";

const std::vector<std::string> &edgeParameterNames()
{
    static const std::vector<std::string> names = [] {
        std::vector<std::string> list;
        for (const EdgeParameter &parameter : kParameters)
            list.emplace_back(parameter.name);
        return list;
    }();
    return names;
}

std::optional<std::int32_t> parseEdgeInteger(const std::string &text)
{
    std::size_t i = 0;
    while (i < text.size() && isSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // The magnitude may reach 2^31 only for a negative number; anything
    // beyond is refused as soon as it appears, so a long run of digits
    // cannot overflow the accumulator.
    const std::int64_t limit = negative ? std::int64_t{1} << 31 : (std::int64_t{1} << 31) - 1;
    std::int64_t magnitude = 0;
    std::size_t digits = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
        magnitude = magnitude * 10 + (text[i] - '0');
        if (magnitude > limit)
            return std::nullopt;
    }
    if (digits == 0)
        return std::nullopt;
    return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

std::string EdgeValues::text(const std::string &name) const
{
    const std::size_t index = findParameter(name);
    return index < kParameterCount ? valueText(fields[index]) : "N/A";
}

EdgeValues edgeValuesOf(const ControllerState &state)
{
    EdgeValues values;
    for (std::size_t index = 0; index < kParameterCount; ++index)
        values.fields[index] = state.*(kParameters[index].field);
    return values;
}

EdgeCheck checkEdgeValue(const std::string &name, const std::string &text)
{
    const std::size_t index = findParameter(name);
    if (index == kParameterCount)
        return {};
    const EdgeParameter *parameter = &kParameters[index];
    const std::optional<std::int32_t> value = parseEdgeInteger(text);
    if (!value)
        return {false, kEdgeNotANumberMessage};
    if (*value < parameter->lowest || *value > parameter->highest)
        return {false, parameter->rangeMessage};
    return {};
}

std::string ControllerState::edgeValueText(const std::string &name) const
{
    return edgeValuesOf(*this).text(name);
}

void ControllerState::setEdgeValue(const std::string &name, const std::string &text)
{
    const std::size_t index = findParameter(name);
    if (index == kParameterCount)
        return;
    const EdgeParameter *parameter = &kParameters[index];
    // The dialog only stores checked values; a text that is no number at
    // all keeps the controller's value rather than inventing one.
    const std::optional<std::int32_t> value = parseEdgeInteger(text);
    if (!value)
        return;
    this->*(parameter->field) = static_cast<std::uint8_t>(static_cast<std::uint32_t>(*value) & 0xFFu);
}

namespace {

// Every write's count is checked: a short write (full disk, size limit)
// raises no error of its own and would otherwise pass as complete.
bool writeWhole(QFileDevice &file, const std::string &text)
{
    const qint64 size = static_cast<qint64>(text.size());
    return file.write(text.data(), size) == size;
}

} // namespace

bool ControllerState::exportEdgeValues(const std::string &path) const
{
    // Binary mode: the lines end in CR LF on every platform.
    std::string text;
    for (const EdgeParameter &parameter : kParameters)
        text += std::string(parameter.name) + " = " + edgeValueText(parameter.name) + "\r\n";
    const QString name = QFile::decodeName(QByteArray::fromStdString(path));

    // Written beside the target and renamed over it only when every byte
    // made it to disk, so a failed export never leaves an emptied or
    // half-written parameter file behind.
    QSaveFile file(name);
    if (file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        if (!writeWhole(file, text)) {
            file.cancelWriting();
            file.commit();
            return false;
        }
        if (file.commit())
            return true;
        if (file.error() == QFileDevice::WriteError)
            return false;
    }
    // The folder would not take the temporary file, or not let it be put
    // in the target's place (a folder the user may not add to, holding a
    // file they may change). The file itself may still take the new
    // content: written in place, a failure part way cannot be undone.
    QFile inPlace(name);
    return inPlace.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)
           && writeWhole(inPlace, text);
}
