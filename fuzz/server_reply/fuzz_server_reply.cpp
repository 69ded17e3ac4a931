// The firmware server's reply, fed to the scanner the way libcurl hands it
// over, then decoded from hex and checked against its trailer by the real
// fetchFirmware. Only the transfer itself is replaced: this file's
// serverRequest delivers the fuzz input as the reply body.
#include "fuzz/support/FuzzCheck.h"
#include "fuzz/support/FuzzHid.h"
#include "link/ControllerState.h"
#include "transport/Diagnostics.h"
#include "update/FetchFirmware.h"
#include "update/FirmwareTrailer.h"
#include "update/ReplyScanner.h"
#include "update/ServerRequest.h"
#include "update/ServerSettings.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

// libcurl's largest single write callback.
constexpr std::size_t kCurlWriteSize = 16384;

// The loader that answers ReadVersion, and its answer: the product the
// image is asked for.
constexpr std::uint16_t kLoaderVendorId = 0x0547;
constexpr std::uint16_t kLoaderProductId = 0x5002;
const char kLoaderVersion[64] = "KVMR1.2018.11.14";

const std::uint8_t *replyData = nullptr;
std::size_t replySize = 0;

} // namespace

int serverRequest(ControllerState &state, const std::string &, const std::string &,
                  const std::string &, const std::string &, const std::atomic<bool> *)
{
    startServerReply(state);
    // libcurl's buffer is writable and not terminated; so is this copy.
    std::vector<char> body(replyData, replyData + replySize);
    for (std::size_t at = 0; at < body.size(); at += kCurlWriteSize) {
        const std::size_t piece = std::min(kCurlWriteSize, body.size() - at);
        fuzzCheck(collectServerReply(body.data() + at, 1, piece, &state) == piece,
                  "the write callback consumes every byte");
    }
    return 0;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // No kvctrl.conf: the trailer is checked against the placeholder marker,
    // whatever the working directory holds.
    setServerSettingsLookup([](const std::string &) { return std::string(); });
    setDiagSink([](const std::string &) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    replyData = data;
    replySize = size;
    ControllerState &state = ControllerState::instance();
    state.reset();
    resetReplyScanner();
    fuzzHid().setIdentity(kLoaderVendorId, kLoaderProductId);
    fuzzHid().feed(reinterpret_cast<const std::uint8_t *>(kLoaderVersion), sizeof kLoaderVersion);
    const int fetched = fetchFirmware(state);
    fuzzCheck(state.serverTextLength >= 0 && state.serverTextLength <= kServerTextSize,
              "the image text stays inside serverText");
    if (fetched > 0) {
        fuzzCheck(state.firmwareLength >= 0 && state.firmwareLength + kTrailerSize <= kFirmwareImageSize,
                  "an accepted image fits the loader's buffer");
        fuzzCheck(trailerIsValid(state.firmwareImage, state.firmwareLength + kTrailerSize,
                                 placeholderTrailerMarker()),
                  "an accepted image ends in a valid trailer");
    }
    return 0;
}
