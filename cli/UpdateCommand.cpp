#include "cli/UpdateCommand.h"

#include "cli/ControllerAccess.h"
#include "cli/ExitStatus.h"
#include "cli/HistoryCommand.h"
#include "cli/Quoted.h"
#include "cli/RegularFile.h"
#include "cli/StopRequest.h"
#include "cli/VerdictJson.h"
#include "history/HistoryEntry.h"
#include "transport/ControllerKind.h"
#include "link/ControllerState.h"
#include "link/FirmwareProgramming.h"
#include "link/StatusCommands.h"
#include "link/Wait.h"
#include "update/FetchFirmware.h"
#include "update/ServerSettings.h"
#include "update/VersionCheck.h"

#include <cctype>
#include <ctime>

namespace {

// After its last stage the controller restarts into the new firmware; it
// has always been back within a few seconds.
constexpr int kReturnPollMs = 500;
constexpr int kReturnWaitMs = 15000;

// Progress lines of writing and reading back: about every tenth.
constexpr int kProgressSteps = 10;

// The detail of a "Product error" when the loader names another product
// than the image file's name (the server's fetch leaves the detail 0).
constexpr int kDetailImageName = 12;

std::string version(const ControllerState &state)
{
    return std::to_string(state.fwMajor) + "." + std::to_string(state.fwMinor);
}

std::string codes(const ControllerState &state)
{
    return " (status " + std::to_string(state.updateStatus) + ", detail "
           + std::to_string(state.updateDetail) + ")";
}

// The accepted image sizes in bytes, trailer included: those whose text
// from the server would pass its length check.
constexpr int kMinImageBytes = (kMinImageTextLength + 1 + 2) / 3;
constexpr int kMaxImageBytes = (kMaxImageTextLength + 1) / 3;

std::string imageFileProblem(const ControllerState &state, std::uintmax_t size)
{
    if (state.updateStatus == StatusSizeError)
        return std::to_string(size) + " bytes is not an image size: "
               + std::to_string(kMinImageBytes) + " to " + std::to_string(kMaxImageBytes)
               + " bytes, trailer included" + codes(state);
    return "the image's trailer is wrong: marker or checksum" + codes(state);
}

const char *stageText(ProgrammingStage stage, bool fromFile)
{
    switch (stage) {
    case ProgrammingStage::Restart:
        return "restarting the controller into its loader";
    case ProgrammingStage::Download:
        return fromFile ? "checking the image" : "downloading the image from the firmware server";
    case ProgrammingStage::Write:
        return "writing";
    case ProgrammingStage::ReadBack:
        return "reading back";
    case ProgrammingStage::Copy:
        return "copying into place";
    }
    return "";
}

ProgrammingProgress progressOn(const CliContext &context, bool fromFile)
{
    return [&context, fromFile, lastStep = -1](ProgrammingStage stage, int done,
                                                int total) mutable {
        if (done == 0) {
            context.err << "update: " << stageText(stage, fromFile) << '\n';
            lastStep = 0;
        } else if (total > 0) {
            const int step = done * kProgressSteps / total;
            if (step == lastStep)
                return;
            lastStep = step;
            context.err << "update: " << stageText(stage, fromFile) << ' ' << done << '/'
                        << total << " reports\n";
        }
        context.err.flush();
    };
}

// The new firmware's version, once the controller is back running it.
bool waitForApplication(ControllerState &state, const CliContext &context)
{
    // A signal ends the wait: the programming is done, and the next status
    // read would be refused anyway.
    for (int waited = 0; waited < kReturnWaitMs; waited += kReturnPollMs) {
        if (context.interrupted && context.interrupted())
            return false;
        waitMs(kReturnPollMs);
        if (ReadStatus() > 0 && isApplicationKind(state.kind))
            return true;
    }
    return false;
}

} // namespace

bool imageNameFits(const std::string &path, const std::string &firmwareName)
{
    if (firmwareName.empty())
        return false;
    const std::size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    for (std::size_t at = name.find(firmwareName); at != std::string::npos;
         at = name.find(firmwareName, at + 1)) {
        const std::size_t end = at + firmwareName.size();
        if (end == name.size())
            return true;
        const auto next = static_cast<unsigned char>(name[end]);
        if (std::isalnum(next) == 0 && next != '_')
            return true;
    }
    return false;
}

std::string updateFailureText(const ControllerState &state)
{
    const std::string detail = std::to_string(state.updateDetail);
    std::string text;
    switch (state.updateStatus) {
    case StatusNetworkError:
        text = "Firmware download failed - network error. " + detail
               + (state.updateDetail == 11 ? ": the image's trailer is wrong"
                                           : ": the firmware server request failed");
        break;
    case StatusUsbError:
        text = "USB communication error. " + detail;
        switch (state.updateDetail) {
        case 2: text += ": the controller could not be opened to restart it"; break;
        case 3: text += ": the controller did not come back in its loader"; break;
        case 5: text += ": writing the image failed"; break;
        case 6: text += ": reading the image back failed"; break;
        case 7: text += ": the copy stage failed"; break;
        case 8: text += ": the final stage failed"; break;
        case 9: text += ": the image read back differs"; break;
        default: break;
        }
        break;
    case StatusSizeError:
        text = "Firmware download failed - firmware data format error. " + detail
               + ": the image's size is outside the accepted range";
        break;
    case StatusKindError:
        text = "Firmware download failed - firmware data format error. " + detail
               + ": no programmable controller";
        break;
    case StatusProductError:
        text = "Product error . " + state.firmwareName()
               + (state.updateDetail == kDetailImageName
                      ? ": the loader's product is not the one the image file is named for"
                      : ": the loader did not tell its product");
        break;
    default:
        text = "Firmware download failed - unkown error. ";
        break;
    }
    return text + codes(state);
}

int runUpdate(const CliRequest &request, const CliContext &context)
{
    ControllerState &state = ControllerState::instance();
    const bool fromFile = !request.file.empty();
    RegularFile image;
    if (fromFile) {
        // The whole image is checked before the controller is touched: a
        // wrong file must never leave it waiting in its loader.
        image = readRegularFile(request.file, static_cast<std::size_t>(kFirmwareImageSize) + 1,
                                context.interrupted);
        if (!image.error.empty())
            return context.fail(
                context.interrupted && context.interrupted() ? ExitFailed : ExitBadInput,
                "update: " + image.error);
        if (acceptImageBytes(state, image.bytes.data(), image.bytes.size()) < 0)
            return context.fail(ExitBadInput, "update: " + quoted(request.file) + ": "
                                                  + imageFileProblem(state, image.size));
    } else if (!firmwareServerConfigured()) {
        return context.fail(ExitBadInput, "update: no firmware server is set up (FW_SERVER_HOST "
                                          "in kvctrl.conf names it); --file takes an image file");
    }

    ControllerAccess access(context);
    if (const int status = access.open(!request.noWait))
        return status;
    // Once the controller was reached, every end is a verdict: with --json
    // one object on standard output, whatever the failure line says.
    UpdateVerdict result;
    auto end = [&request, &context, &result](int status, const std::string &outcome,
                                               const std::string &error = {}) {
        if (!error.empty())
            context.fail(status, error);
        if (request.json) {
            result.outcome = outcome;
            result.status = status;
            result.error = error;
            result.time = std::time(nullptr);
            context.out << updateJson(result);
        }
        return status;
    };
    const bool inLoader = isLoaderKind(state.kind);
    if (inLoader) {
        // Left there by an update that did not finish: no version to tell.
        if (ReadStatus() < 1)
            return end(ExitFailed, "failed", "the controller's loader did not tell its product");
    } else if (const int status = access.readStatus()) {
        return status;
    }
    result.product = state.firmwareName();
    result.before = inLoader ? std::string("loader") : version(state);
    // Read before anything is written: the name rule's check sends nothing
    // but reads.
    if (fromFile && !request.force && !imageNameFits(request.file, state.firmwareName()))
        return end(ExitBadInput, "refused",
                            "update: " + quoted(request.file) + ": the file name does not name "
                                "this controller's firmware " + state.firmwareName()
                                + " (a name such as " + state.firmwareName()
                                + "-1.6.bin); --force programs it anyway");

    HistoryEntry entry;
    entry.action = "update";
    entry.product = state.firmwareName();
    const std::string before = inLoader ? std::string("loader") : version(state);
    entry.firmwareBefore = before;

    FirmwareFetch fetch = fetchFirmware;
    if (fromFile) {
        // As the server's fetch: the loader's product read first, and a
        // loader that does not tell it is a "Product error". The name is
        // checked again against what the loader says it is.
        fetch = [&image, &request](ControllerState &record) {
            if (ReadVersion() <= 0) {
                record.updateStatus = StatusProductError;
                return -1;
            }
            if (!request.force && !imageNameFits(request.file, record.firmwareName())) {
                record.updateStatus = StatusProductError;
                record.updateDetail = kDetailImageName;
                return -1;
            }
            return acceptImageBytes(record, image.bytes.data(), image.bytes.size());
        };
    } else {
        const std::int32_t verdict =
            checkServerVersion(state, state.productLine, state.productRelease,
                               state.firmwareName(), inLoader ? 0 : state.fwMajor,
                               inLoader ? 0 : state.fwMinor);
        if (verdict == StatusNetworkError)
            return end(ExitFailed, "failed", "the firmware server did not tell its newest "
                                            "firmware for "
                                                + state.firmwareName() + " (Network Error)");
        if (verdict == StatusUpToDate) {
            if (!request.json)
                context.out << "firmware " << before << " is up to date\n";
            // A tray's document names every controller; the text needs no ID.
            else if (ReadId() > 0)
                result.id = controllerIdText();
            result.after = before;
            return end(ExitSuccess, "up to date");
        }
        context.err << "update: the firmware server has " << state.serverMajor << '.'
                    << state.serverMinor << " for " << state.firmwareName() << '\n';
    }

    if (!inLoader && ReadId() > 0)
        entry.controllerId = controllerIdText();
    result.id = entry.controllerId;
    bool programmed = false;
    {
        // A signal waits for the programming's end: cut in the middle it
        // could leave the controller without a working image.
        const StopHold hold;
        programmed = programFirmware(state, fetch, progressOn(context, fromFile));
    }
    entry.status = state.updateStatus;
    entry.detail = state.updateDetail;
    if (!programmed) {
        entry.outcome = "failed";
        recordInHistory(context, entry);
        return end(ExitFailed, entry.outcome, "update: " + updateFailureText(state));
    }
    context.err << "update: waiting for the controller to restart\n";
    context.err.flush();
    if (!waitForApplication(state, context)) {
        entry.outcome = "programmed, not back";
        recordInHistory(context, entry);
        return end(ExitFailed, entry.outcome, "update: programmed, but the controller did not come "
                                        "back with its new firmware within "
                                            + std::to_string(kReturnWaitMs / 1000) + " s");
    }
    entry.outcome = "updated";
    entry.firmwareAfter = version(state);
    if (ReadId() > 0)
        entry.controllerId = controllerIdText();
    result.id = entry.controllerId;
    result.after = entry.firmwareAfter;
    const bool kept = recordInHistory(context, entry);
    if (!request.json)
        context.out << "firmware " << before << " -> " << version(state) << '\n';
    return end(statusWithHistory(ExitSuccess, kept), entry.outcome);
}
