/*
 * Drives a controller through its loader to replace its firmware. programFirmware runs the whole
 * sequence under one exclusive link session and records the failing step in state.updateDetail.
 * EnterLoader, DownloadImage, ReadBack, ProgramStage and ReadCopyStatus each carry out one loader
 * command over the shared ControllerLink and return 1 or -1. The image goes out as a length header
 * followed by 60-byte blocks, comes back in 64-byte reports into a buffer that lives for the whole
 * program, is compared byte by byte, and is then committed by the copy and finish stages.
 */
#include "link/FirmwareProgramming.h"

#include "transport/ControllerKind.h"
#include "link/ControllerLink.h"
#include "link/ControllerState.h"
#include "transport/Diagnostics.h"
#include "link/LinkVariant.h"
#include "link/Wait.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::uint8_t kCmdEnterLoader = 0x59; // 'Y', repeated over the whole report
constexpr std::uint8_t kCmdDownloadHeader = 0x0B;
constexpr std::uint8_t kCmdDownloadBlock = 0x0C;
constexpr std::uint8_t kCmdReadBack = 0x5A;
constexpr std::uint8_t kCmdProgramStage = 0x0D;
constexpr std::uint8_t kCmdReadCopyStatus = 0x5C;

constexpr int kDownloadLengthOffset = 4; // 32-bit little-endian
constexpr int kBlockDataOffset = 4;
constexpr int kBlockDataSize = kReportSize - kBlockDataOffset; // 60
constexpr int kReadBackStartOffset = 2;
constexpr int kStageOffset = 2;

// Values ProgramStage writes at kStageOffset. programFirmware sends the copy stage, polls for
// kCopyDone, then sends the finish stage.
constexpr int kStageCopy = 3;
constexpr int kStageFinish = 4;
constexpr std::uint8_t kCopyDone = 0x63;

// The controller restarts into its loader within a few seconds; four
// looks, two seconds apart, is what it has always been given.
constexpr int kLoaderProbes = 4;
constexpr int kLoaderProbeWaitMs = 2000;
constexpr int kCopyPolls = 3;
constexpr int kCopyPollWaitMs = 1000;
// Writing and reading back report their progress every this many
// transfers: about a tenth of a second at a real controller's pace.
constexpr int kProgressEvery = 64;

// Codes that fail() stores in state.updateDetail. DetailRunning is set at the start of
// programFirmware, and each other code names the step that stopped it.
enum Detail : std::int32_t {
    DetailRunning = 0,
    DetailEnterLoader = 2,
    DetailLoaderNotSeen = 3,
    DetailNotProgrammable = 4,
    DetailDownload = 5,
    DetailReadBack = 6,
    DetailStageCopy = 7,
    DetailStageFinish = 8,
    DetailMismatch = 9,
};

// With kMaxImageLength at 122880, the image is exactly 2048 blocks of 60 bytes and 1920 reports of
// 64 bytes, so rounding up never runs past either buffer.
static_assert(kMaxImageLength % kBlockDataSize == 0,
              "the last download block must stay inside the image buffer");
static_assert(kMaxImageLength % kReportSize == 0,
              "the last read-back report must stay inside the read-back buffer");

// Static rather than local so that readBackBuffer can still hand out the last read-back after
// programFirmware returns. Every ReadBack through programFirmware overwrites it.
std::uint8_t readBack[kMaxImageLength];

// Waits before each probe, since the controller needs time to restart, then reads state.kind,
// which only link.probe() can have refreshed. This gives at most four probes over eight seconds,
// and it returns as soon as a loader kind appears.
bool waitForLoader(ControllerState &state, ControllerLink &link)
{
    for (int attempt = 0; attempt < kLoaderProbes; ++attempt) {
        waitMs(kLoaderProbeWaitMs);
        link.probe();
        if (isLoaderKind(state.kind))
            return true;
    }
    return false;
}

// The loader holds at most kMaxImageLength bytes; a longer image is refused
// before anything is sent.
bool fitsLoader(int length)
{
    if (length <= kMaxImageLength)
        return true;
    diag("size too large!\n");
    return false;
}

// Returns false so callers can write `return fail(...)`. updateStatus keeps whatever was set
// before, which is usually StatusUsbError.
bool fail(ControllerState &state, std::int32_t detail)
{
    state.updateDetail = detail;
    return false;
}

} // namespace

const std::uint8_t *readBackBuffer() { return readBack; }

int EnterLoader()
{
    ControllerLink &link = ControllerLink::instance();
    ControllerLink::Session session(link);
    if (!session || !link.ensureOpen())
        return -1;
    FeatureReport &request = link.startRequest(kCmdEnterLoader);
    // startRequest has placed the id and command in bytes 0 and 1; every byte from 2 to 63 repeats
    // the command as well.
    std::memset(request.data() + 2, kCmdEnterLoader, kReportSize - 2);
    link.sendReport();
    // The controller restarts whatever the transfer said; the handle is gone.
    link.close();
    return 1;
}

int DownloadImage(const std::uint8_t *image, int length, const TransferProgress &progress)
{
    if (!fitsLoader(length))
        return -1;
    ControllerLink &link = ControllerLink::instance();
    ControllerLink::Session session(link);
    if (!session || !link.ensureOpen())
        return -1;
    FeatureReport &header = link.startRequest(kCmdDownloadHeader);
    // A negative length is sent as 0. The length goes little-endian into bytes 4 to 7; for
    // example, 1000 (0x3E8) becomes E8 03 00 00.
    const auto size = static_cast<std::uint32_t>(std::max(length, 0));
    for (int i = 0; i < 4; ++i)
        header[kDownloadLengthOffset + i] = static_cast<std::uint8_t>(size >> (8 * i));
    // The header's send result is not checked; only a failed block send aborts the download.
    link.sendReport();

    // Rounds up: 1000 bytes make 17 blocks, and the last one carries 40 image bytes plus the 20
    // that follow them in the buffer.
    const int blocks = (std::max(length, 0) + kBlockDataSize - 1) / kBlockDataSize;
    for (int block = 0; block < blocks; ++block) {
        FeatureReport &request = link.startRequest(kCmdDownloadBlock);
        std::memcpy(request.data() + kBlockDataOffset, image + block * kBlockDataSize,
                    kBlockDataSize);
        if (!link.sendReport())
            return link.fail();
        // Reports after every 64th block and after the last one. A full image of 2048 blocks gives
        // 32 calls.
        if (progress && ((block + 1) % kProgressEvery == 0 || block + 1 == blocks))
            progress(block + 1, blocks);
    }
    return 1;
}

int ReadBack(std::uint8_t *destination, int length, int start, const TransferProgress &progress)
{
    if (!fitsLoader(length))
        return -1;
    ControllerLink &link = ControllerLink::instance();
    ControllerLink::Session session(link);
    if (!session || !link.ensureOpen())
        return -1;
    FeatureReport &request = link.startRequest(kCmdReadBack);
    // Only the low byte of `start` is sent.
    request[kReadBackStartOffset] = static_cast<std::uint8_t>(start);
    link.sendReport();

    // Each fetch writes a whole 64-byte report, so 1000 bytes take 16 reports and fill 1024 bytes
    // of `destination`.
    const int reports = (std::max(length, 0) + kReportSize - 1) / kReportSize;
    for (int r = 0; r < reports; ++r) {
        if (!link.fetchInto(destination + r * kReportSize))
            return link.fail();
        if (progress && ((r + 1) % kProgressEvery == 0 || r + 1 == reports))
            progress(r + 1, reports);
    }
    return 1;
}

int ProgramStage(int stage)
{
    // Goes through link.write, which takes care of the session and the send itself.
    return ControllerLink::instance().write(kCmdProgramStage, [stage](FeatureReport &request) {
        request[kStageOffset] = static_cast<std::uint8_t>(stage);
    });
}

int ReadCopyStatus(std::uint8_t &status)
{
    ControllerLink &link = ControllerLink::instance();
    ControllerLink::Session session(link);
    if (!session)
        return -1;
    // The status is byte 0 of the response, which the controller fills with data as well.
    if (link.strictQuery(kCmdReadCopyStatus) < 1)
        return -1;
    status = link.report()[0];
    return 1;
}

bool programFirmware(ControllerState &state, const FirmwareFetch &fetch,
                     const ProgrammingProgress &progress)
{
    // Marks the start of a stage as 0 done of 1.
    auto begin = [&progress](ProgrammingStage stage) {
        if (progress)
            progress(stage, 0, 1);
    };
    // With no callback, this returns an empty function so the transfers skip reporting. The
    // returned lambda captures `progress` by reference and is only used while programFirmware
    // runs.
    auto during = [&progress](ProgrammingStage stage) -> TransferProgress {
        if (!progress)
            return {};
        return [&progress, stage](int done, int total) { progress(stage, done, total); };
    };

    ControllerLink &link = ControllerLink::instance();
    // Nothing else may talk to the controller until the sequence is over:
    // between the loader's restart and the final stage every transfer
    // belongs to this one conversation.
    ControllerLink::Session session(link, true);

    // Every failure after this point reports a USB error unless a step sets otherwise; only full
    // success replaces it with StatusUpdated.
    state.updateStatus = StatusUsbError;
    state.updateDetail = DetailRunning;

    // An application restarts into its loader first. A controller already in its loader skips
    // straight to the download, and any other kind is refused.
    if (isApplicationKind(state.kind)) {
        begin(ProgrammingStage::Restart);
        if (EnterLoader() < 1)
            return fail(state, DetailEnterLoader);
        if (!waitForLoader(state, link))
            return fail(state, DetailLoaderNotSeen);
    } else if (!isLoaderKind(state.kind)) {
        state.updateStatus = StatusKindError;
        return fail(state, DetailNotProgrammable);
    }

    begin(ProgrammingStage::Download);
    // No fail() call here: by the FirmwareFetch contract, the fetch has set status and detail
    // itself. A missing fetch leaves StatusUsbError with DetailRunning.
    if (!fetch || fetch(state) < 0)
        return false;

    begin(ProgrammingStage::Write);
    if (DownloadImage(state.firmwareImage, state.firmwareLength,
                      during(ProgrammingStage::Write)) < 0)
        return fail(state, DetailDownload);
    begin(ProgrammingStage::ReadBack);
    if (ReadBack(readBack, state.firmwareLength, 0, during(ProgrammingStage::ReadBack)) < 0)
        return fail(state, DetailReadBack);
    // Only firmwareLength bytes are compared; the padding up to the 64-byte boundary that came
    // back is ignored.
    for (int i = 0; i < state.firmwareLength; ++i) {
        if (readBack[i] != state.firmwareImage[i]) {
            diag("i=%d , %d %d\n", i, readBack[i], state.firmwareImage[i]);
            return fail(state, DetailMismatch);
        }
    }
    begin(ProgrammingStage::Copy);
    if (ProgramStage(kStageCopy) < 0)
        return fail(state, DetailStageCopy);
    // The copy is polled at most three times, one second apart. A failed read or any other status
    // just moves on to the next poll.
    for (int poll = 0; poll < kCopyPolls; ++poll) {
        waitMs(kCopyPollWaitMs);
        std::uint8_t copyStatus = 0;
        if (ReadCopyStatus(copyStatus) > 0 && copyStatus == kCopyDone) {
            diag("copy tmp bin OK\n");
            break;
        }
    }
    // The copy poll only reports; the final stage is what counts.
    if (ProgramStage(kStageFinish) < 0)
        return fail(state, DetailStageFinish);

    state.updateStatus = StatusUpdated;
    // Returns true whether or not the link is closed here.
    if (closeLinkAfterUpdate())
        link.close();
    return true;
}
