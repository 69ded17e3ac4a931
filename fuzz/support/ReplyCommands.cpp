/*
 * Wraps each controller command that reads replies in a plain function for the fuzz table, adding
 * checks on what it leaves in the record. sharedReplyCommands lists them under the names seeds
 * use. A command's index in a variant's table is what a selector picks, so reordering the list
 * changes what existing seeds mean.
 */
#include "fuzz/support/ReplyCommands.h"

#include "fuzz/support/FuzzCheck.h"
#include "link/ControllerState.h"
#include "link/FirmwareProgramming.h"
#include "link/StatusCommands.h"
#include "link/TuningCommands.h"

namespace {

void readStatus() { ReadStatus(); }

void readVersion() { ReadVersion(); }

void readId()
{
    ReadId();
    fuzzCheck(controllerIdText().size() <= 63, "the ID text stays inside the reply");
}

void readFrame(std::uint8_t frame)
{
    // Whatever the last status said the counts were, the frame either fits
    // the buffer or is refused.
    const bool fits = frameByteCount(frame) >= 0
                      && (frameByteCount(frame) + 63) / 64 * 64 <= kRawFrameSize;
    const int result = ReadFrame(frame);
    fuzzCheck(fits || result < 0, "a frame larger than the buffer is refused");
}

void readThresholdFrame() { readFrame(kFrameThreshold); }

void readRawFrame() { readFrame(kFrameRaw); }

void readTestFrame() { readFrame(kFrameTest); }

void readTouches()
{
    ReadTouches();
    fuzzCheck(ControllerState::instance().touchCount <= kMaxTouches, "the touch count fits the list");
}

void readCalibration() { ReadCalibration(); }

void readCopyStatus()
{
    std::uint8_t status = 0;
    ReadCopyStatus(status);
}

int fetchFuzzImage(ControllerState &state)
{
    // Bytes follow fuzzImageByte, truncated to 8 bits: index 0 gives 3, index 1 gives 10, and
    // index 37 gives 262, which stores as 6.
    for (int i = 0; i < kFuzzImageLength; ++i)
        state.firmwareImage[i] = fuzzImageByte(i);
    state.firmwareLength = kFuzzImageLength;
    return 0;
}

// programFirmware gets fetchFuzzImage as its fetch step, so the image it programs comes from
// fuzzImageByte.
void programTheFirmware() { programFirmware(ControllerState::instance(), fetchFuzzImage); }

} // namespace

std::uint8_t fuzzImageByte(int index) { return static_cast<std::uint8_t>(index * 7 + 3); }

std::vector<ReplyCommand> sharedReplyCommands()
{
    return {
        {"ReadStatus", readStatus},
        {"ReadVersion", readVersion},
        {"ReadId", readId},
        {"ReadFrameR", readThresholdFrame},
        {"ReadFrameS", readRawFrame},
        {"ReadFrameU", readTestFrame},
        {"ReadTouches", readTouches},
        {"ReadCalibration", readCalibration},
        {"ReadCopyStatus", readCopyStatus},
        {"programFirmware", programTheFirmware},
    };
}
