#include "update/FetchFirmware.h"

#include "link/ControllerState.h"
#include "link/StatusCommands.h"
#include "update/FirmwareTrailer.h"
#include "update/ReplyScanner.h"
#include "update/ServerRequest.h"
#include "update/ServerSettings.h"

#include <algorithm>

namespace {
// Detail numbers shown after the update's failure message.
constexpr int kDetailRequestFailed = 10;
constexpr int kDetailTrailer = 11;
constexpr int kDetailSize = 1;

// The checks every image passes before any of it goes to the loader,
// wherever it came from. `decoded` bytes of it, trailer included, are in
// firmwareImage; `textLength` is the length of its text as the server sends
// it.
int acceptImage(ControllerState &state, int decoded, int textLength)
{
    if (!trailerIsValid(state.firmwareImage, decoded, readImageMarker())) {
        state.updateStatus = StatusNetworkError;
        state.updateDetail = kDetailTrailer;
        return -1;
    }
    state.firmwareLength = decoded - kTrailerSize;
    if (textLength < kMinImageTextLength || textLength > kMaxImageTextLength) {
        state.updateStatus = StatusSizeError;
        state.updateDetail = kDetailSize;
        return -1;
    }
    return 1;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
} // namespace

int decodeServerText(ControllerState &state)
{
    const char *text = state.serverText;
    const int length = state.serverTextLength;
    int count = 0;
    int p = 0;
    // A number runs over every hex digit that follows its start, and a new
    // number starts every third place, so in a run of digits without spaces
    // each would read on to the run's end again. Only the low 8 bits count,
    // which are the run's last two digits: the end of a run is found once,
    // and the numbers that start inside it share it.
    int runEnd = 0;
    unsigned runLastDigits = 0;
    while (p < length && count < kFirmwareImageSize) {
        int q = p;
        while (q < length && text[q] == ' ')
            ++q;
        if (q >= runEnd) {
            runEnd = q;
            runLastDigits = 0;
            for (int digit; runEnd < length && (digit = hexValue(text[runEnd])) >= 0; ++runEnd)
                runLastDigits = ((runLastDigits << 4) | static_cast<unsigned>(digit)) & 0xFFu;
        }
        // A number that starts on the run's last digit has that digit alone.
        const int digits = runEnd - q;
        const unsigned value =
            digits >= 2 ? runLastDigits : digits == 1 ? runLastDigits & 0x0Fu : 0;
        state.firmwareImage[count++] = static_cast<std::uint8_t>(value);
        p += 3;
        while (p < length && hexValue(text[p]) < 0)
            ++p;
    }
    state.firmwareLength = count;
    return count;
}

int fetchFirmware(ControllerState &state)
{
    if (ReadVersion() <= 0) {
        state.updateStatus = StatusProductError;
        return -1;
    }
    std::lock_guard<std::mutex> exchange(serverExchangeMutex());
    if (serverRequest(state, "FIRMWARE", state.productLine, state.productRelease,
                      state.firmwareName())
        != 0) {
        state.updateStatus = StatusNetworkError;
        state.updateDetail = kDetailRequestFailed;
        return -1;
    }
    // A reply that did not even fit serverText is too long, whatever the
    // part of it that was kept would say.
    if (serverTextOverflowed()) {
        state.updateStatus = StatusSizeError;
        state.updateDetail = kDetailSize;
        return -1;
    }
    return acceptImage(state, decodeServerText(state), state.serverTextLength);
}

int acceptImageBytes(ControllerState &state, const std::uint8_t *bytes, std::size_t count)
{
    // Too long for the image buffer is too long for the server's text too,
    // and is refused before its trailer is looked at, as such a reply is.
    if (count > static_cast<std::size_t>(kFirmwareImageSize)) {
        state.updateStatus = StatusSizeError;
        state.updateDetail = kDetailSize;
        return -1;
    }
    const int decoded = static_cast<int>(count);
    std::copy(bytes, bytes + count, state.firmwareImage);
    // Two hexadecimal digits a byte, single spaces between.
    const int textLength = decoded > 0 ? 3 * decoded - 1 : 0;
    return acceptImage(state, decoded, textLength);
}
