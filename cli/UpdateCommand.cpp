#include "cli/UpdateCommand.h"

#include "cli/ControllerAccess.h"
#include "cli/ExitStatus.h"
#include "link/ControllerKind.h"
#include "link/ControllerState.h"
#include "link/FirmwareProgramming.h"
#include "link/StatusCommands.h"
#include "link/Wait.h"
#include "update/FetchFirmware.h"
#include "update/ServerSettings.h"
#include "update/VersionCheck.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <filesystem>

namespace {

// After its last stage the controller restarts into the new firmware; it
// has always been back within a few seconds.
constexpr int kReturnPollMs = 500;
constexpr int kReturnWaitMs = 15000;

// Progress lines of writing and reading back: about every tenth.
constexpr int kProgressSteps = 10;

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
bool waitForApplication(ControllerState &state)
{
    for (int waited = 0; waited < kReturnWaitMs; waited += kReturnPollMs) {
        waitMs(kReturnPollMs);
        if (ReadStatus() > 0 && isApplicationKind(state.kind))
            return true;
    }
    return false;
}

} // namespace

ImageFile readImageFile(const std::string &path)
{
    ImageFile file;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        file.error = path + ": cannot be read: " + std::strerror(errno);
        return file;
    }
    // One byte past the largest image is enough to know it is too large.
    const std::size_t enough = static_cast<std::size_t>(kFirmwareImageSize) + 1;
    file.bytes.resize(enough);
    in.read(reinterpret_cast<char *>(file.bytes.data()), static_cast<std::streamsize>(enough));
    if (in.bad()) {
        file.error = path + ": cannot be read";
        return file;
    }
    file.bytes.resize(static_cast<std::size_t>(in.gcount()));
    file.size = file.bytes.size();
    if (file.bytes.size() == enough) {
        std::error_code error;
        const std::uintmax_t whole = std::filesystem::file_size(path, error);
        if (!error)
            file.size = whole;
    }
    return file;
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
               + ": the loader did not tell its product";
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
    ImageFile image;
    if (fromFile) {
        // The whole image is checked before the controller is touched: a
        // wrong file must never leave it waiting in its loader.
        image = readImageFile(request.file);
        if (!image.error.empty())
            return context.fail(ExitBadInput, "update: " + image.error);
        if (acceptImageBytes(state, image.bytes.data(), image.bytes.size()) < 0)
            return context.fail(ExitBadInput, "update: " + request.file + ": "
                                                  + imageFileProblem(state, image.size));
    } else if (!firmwareServerConfigured()) {
        return context.fail(ExitBadInput, "update: no firmware server is set up (FW_SERVER_HOST "
                                          "in kvctrl.conf names it); --file takes an image file");
    }

    ControllerAccess access(context);
    if (const int status = access.open(!request.noWait))
        return status;
    const bool inLoader = isLoaderKind(state.kind);
    if (inLoader) {
        // Left there by an update that did not finish: no version to tell.
        if (ReadStatus() < 1)
            return context.fail(ExitFailed, "the controller's loader did not tell its product");
    } else if (const int status = access.readStatus()) {
        return status;
    }
    const std::string before = inLoader ? std::string("loader") : version(state);

    FirmwareFetch fetch = fetchFirmware;
    if (fromFile) {
        fetch = [&image](ControllerState &record) {
            return acceptImageBytes(record, image.bytes.data(), image.bytes.size());
        };
    } else {
        const std::int32_t verdict =
            checkServerVersion(state, state.productLine, state.productRelease,
                               state.firmwareName(), inLoader ? 0 : state.fwMajor,
                               inLoader ? 0 : state.fwMinor);
        if (verdict == StatusNetworkError)
            return context.fail(ExitFailed, "the firmware server did not tell its newest "
                                            "firmware for "
                                                + state.firmwareName() + " (Network Error)");
        if (verdict == StatusUpToDate) {
            context.out << "firmware " << before << " is up to date\n";
            return ExitSuccess;
        }
        context.err << "update: the firmware server has " << state.serverMajor << '.'
                    << state.serverMinor << " for " << state.firmwareName() << '\n';
    }

    if (!programFirmware(state, fetch, progressOn(context, fromFile)))
        return context.fail(ExitFailed, "update: " + updateFailureText(state));
    context.err << "update: waiting for the controller to restart\n";
    context.err.flush();
    if (!waitForApplication(state))
        return context.fail(ExitFailed, "update: programmed, but the controller did not come "
                                        "back with its new firmware within "
                                            + std::to_string(kReturnWaitMs / 1000) + " s");
    context.out << "firmware " << before << " -> " << version(state) << '\n';
    return ExitSuccess;
}
