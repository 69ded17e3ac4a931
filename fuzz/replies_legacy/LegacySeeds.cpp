#include "fuzz/support/ReplySeeds.h"

namespace {
// The older program knows the one product; its loader is the fixed one.
SimConfig device(SimMode mode = SimMode::Application)
{
    SimConfig config;
    config.product = SimProduct::KVB;
    config.mode = mode;
    return config;
}
} // namespace

std::vector<ReplySeed> replySeeds()
{
    SimConfig touching = device();
    touching.touchMode = SimTouchMode::Fixed;
    touching.touches = {{100, 200}, {4095, 0}, {2048, 3000}};
    SimConfig namedLoader = device(SimMode::LoaderFixed);
    namedLoader.loaderVersion = "KVBR1.2018.11.14";
    // A loader without a version text answers 64 zero bytes.
    SimConfig silentLoader = device(SimMode::LoaderFixed);
    silentLoader.loaderVersion = "";

    return {
        {"kvb_status_id", device(), {"ReadStatus", "ReadId"}},
        {"kvb_raw_frame", device(), {"ReadStatus", "ReadFrameS"}},
        {"kvb_touches", touching, {"ReadTouches", "ReadCalibration"}},
        {"kvb_serial", device(), {"ReadSerial"}},
        {"loader_version", namedLoader, {"ReadVersion"}},
        {"loader_serial", silentLoader, {"ReadVersion"}},
        {"loader_programming", namedLoader, {"ReadVersion", "programFirmware"}},
    };
}
