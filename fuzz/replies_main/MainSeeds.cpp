/*
 * Seeds for the main program's reply fuzzer, each pairing a simulated controller with the command
 * names RecordReplies runs against it. The local device helper fixes the product and mode,
 * defaulting to the application. Variants then change the touch mode and points, the ID text or
 * the USB identity. The seeds cover three products, the application and both loader modes, and end
 * with a full firmware programming.
 */
#include "fuzz/support/ReplySeeds.h"

namespace {
SimConfig device(SimProduct product, SimMode mode = SimMode::Application)
{
    SimConfig config;
    config.product = product;
    config.mode = mode;
    return config;
}
} // namespace

std::vector<ReplySeed> replySeeds()
{
    SimConfig touching = device(SimProduct::KVM);
    touching.touchMode = SimTouchMode::Fixed;
    touching.touches = {{100, 200}, {4095, 0}, {2048, 3000}};
    SimConfig longId = device(SimProduct::KVA);
    // The ID is 62 characters long, the most fuzz_sim_config allows a loaded ID.
    longId.id = "12345678901234567890123456789012345678901234567890123456789012";
    SimConfig secondMaker = device(SimProduct::KVM);
    // This is the fourth entry of kFuzzIdentities, so if the link reads it, the recorded
    // selector's top two bits become 3.
    secondMaker.appVendorId = 0x1101;
    secondMaker.appProductId = 0x0010;

    return {
        {"kvm_status", device(SimProduct::KVM), {"ReadStatus"}},
        {"kva_status_id", device(SimProduct::KVA), {"ReadStatus", "ReadId"}},
        {"kvb_status_id", device(SimProduct::KVB), {"ReadStatus", "ReadId"}},
        {"kvm_frames", device(SimProduct::KVM), {"ReadStatus", "ReadFrameS", "ReadFrameR", "ReadFrameU"}},
        {"kvb_threshold_frame", device(SimProduct::KVB), {"ReadStatus", "ReadFrameR"}},
        {"kvm_touches", touching, {"ReadStatus", "ReadTouches"}},
        {"kvm_calibration", device(SimProduct::KVM), {"ReadCalibration"}},
        {"kva_long_id", longId, {"ReadId"}},
        {"second_maker_status", secondMaker, {"ReadStatus"}},
        {"loader_status", device(SimProduct::KVA, SimMode::Loader), {"ReadStatus"}},
        {"loader_fixed_status", device(SimProduct::KVB, SimMode::LoaderFixed), {"ReadStatus"}},
        {"loader_copy_status", device(SimProduct::KVM, SimMode::Loader), {"ReadCopyStatus"}},
        {"loader_programming", device(SimProduct::KVM, SimMode::Loader),
         {"ReadVersion", "programFirmware"}},
    };
}
