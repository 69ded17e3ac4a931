/*
 * Reads the controller's identification and status into the shared ControllerState record and
 * prints it as text lines or as one compact JSON object. runInfo opens the controller and uses the
 * record's kind to decide whether the controller waits in its loader. In the loader it calls only
 * ReadStatus; otherwise it calls the access's status read and then ReadId. Only after those reads
 * does it call infoLines or infoJson, which just format fields of the record.
 */
#include "cli/InfoCommand.h"

#include "cli/ControllerAccess.h"
#include "cli/ExitStatus.h"
#include "transport/ControllerKind.h"
#include "link/ControllerState.h"
#include "link/StatusCommands.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

namespace {

std::string product(const ControllerState &state)
{
    // The two parts are joined with nothing between them.
    return state.productLine + state.productRelease;
}

std::string firmware(const ControllerState &state)
{
    // The minor number is not padded: fwMajor 2 and fwMinor 5 give "2.5", and fwMinor 10 gives
    // "2.10".
    return std::to_string(state.fwMajor) + "." + std::to_string(state.fwMinor);
}

const char *layoutName(char layout)
{
    // Any byte other than 'B' or 'S', 0 included, yields "unknown", so both outputs always have a
    // layout word.
    switch (layout) {
    case 'B':
        return "base";
    case 'S':
        return "side";
    default:
        return "unknown";
    }
}

// The identification text is the controller's bytes: kept byte for byte.
QString fromBytes(const std::string &text) { return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())); }

} // namespace

std::string infoLines(const ControllerState &state, bool inLoader)
{
    // In the loader only the product is known, so only the mode and product are printed.
    if (inLoader)
        return "mode: loader (waiting for firmware)\nproduct: " + product(state) + "\n";
    // controllerIdText is valid only after ReadId has answered; runInfo calls this only on that
    // path.
    return "product: " + product(state) + "\n"
           + "firmware: " + firmware(state) + "\n"
           + "touch points: " + std::to_string(state.touchPoints) + "\n"
           + "electrodes: TX " + std::to_string(state.txChannels) + ", RX "
           + std::to_string(state.rxChannels) + "\n"
           + "ID: " + controllerIdText() + "\n"
           + "report rate: " + std::to_string(state.fps) + " FPS\n"
           + "UART protocol: " + std::to_string(state.uartMode) + "\n"
           + "touch reporting: " + (state.usbEnabled ? "on" : "off") + "\n"
           + "filter: " + std::to_string(state.filter) + "\n"
           + "threshold: " + std::to_string(state.threshold) + "\n"
           + "foil size: " + std::to_string(state.foilSize) + ", layout "
           + layoutName(state.layout) + "\n";
}

std::string infoJson(const ControllerState &state, bool inLoader)
{
    QJsonObject object;
    object["product"] = fromBytes(product(state));
    if (inLoader) {
        object["mode"] = "loader";
        // Every application-only key is still present, as null, so a script sees the same keys in
        // both modes.
        for (const char *key : {"firmware", "touch_points", "tx", "rx", "id", "report_rate",
                                "uart", "touch_enabled", "filter", "threshold", "foil_size",
                                "layout"})
            object[key] = QJsonValue::Null;
    } else {
        object["mode"] = "application";
        object["firmware"] = QString::fromStdString(firmware(state));
        object["touch_points"] = state.touchPoints;
        object["tx"] = state.txChannels;
        object["rx"] = state.rxChannels;
        object["id"] = fromBytes(controllerIdText());
        object["report_rate"] = state.fps;
        object["uart"] = state.uartMode;
        // Any nonzero usbEnabled counts as enabled.
        object["touch_enabled"] = state.usbEnabled != 0;
        object["filter"] = state.filter;
        object["threshold"] = state.threshold;
        object["foil_size"] = state.foilSize;
        object["layout"] = layoutName(state.layout);
    }
    // Compact JSON plus a newline keeps each object on a single output line.
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString() + "\n";
}

int runInfo(const CliRequest &request, const CliContext &context)
{
    ControllerAccess access(context);
    // A nonzero status means the controller could not be opened, and it is returned unchanged; the
    // argument is false when the request asked not to wait.
    if (const int status = access.open(!request.noWait))
        return status;
    const ControllerState &state = ControllerState::instance();
    // The kind decides which reads are possible below.
    const bool inLoader = isLoaderKind(state.kind);
    if (inLoader) {
        // The loader has no status block; it can only tell its product.
        if (ReadStatus() < 1)
            return context.fail(ExitFailed, "the controller's loader did not tell its product");
    } else {
        // This read fills the record's status fields that infoLines and infoJson format.
        if (const int status = access.readStatus())
            return status;
        // A result below 1 counts as no answer, so a failed ID read ends the command with
        // ExitFailed before anything is printed.
        if (ReadId() < 1)
            return context.fail(ExitFailed, "the controller did not answer the ID read");
    }
    // Output is written only after every read has succeeded, so a failure never leaves partial
    // output.
    context.out << (request.json ? infoJson(state, inLoader) : infoLines(state, inLoader));
    return ExitSuccess;
}
