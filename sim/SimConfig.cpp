/*
 * Holds the process-wide default ID behind a mutex, and derives a product's texts, electrode
 * counts and loader version from a SimConfig, preferring the config's overrides.
 */
#include "sim/SimConfig.h"

#include <mutex>

namespace {
std::mutex defaultIdMutex;
std::string &defaultId()
{
    // Initialised on first use; setSimDefaultId() replaces it for every SimConfig built
    // afterwards, since SimConfig's default id reads it.
    static std::string id = kSimFactoryId;
    return id;
}
}  // namespace

std::string simDefaultId()
{
    std::lock_guard<std::mutex> lock(defaultIdMutex);
    return defaultId();
}

void setSimDefaultId(const std::string &id)
{
    std::lock_guard<std::mutex> lock(defaultIdMutex);
    defaultId() = id;
}

const char *simProductLine(SimProduct product)
{
    switch (product) {
    case SimProduct::KVA: return "KVA";
    case SimProduct::KVB: return "KVB";
    case SimProduct::KVM: break;
    }
    // Reached for KVM and for any value outside the enum.
    return "KVM";
}

const char *simProductRelease(SimProduct product)
{
    return product == SimProduct::KVB ? "R2" : "R1";
}

SimElectrodes simElectrodes(const SimConfig &config)
{
    if (config.electrodes)
        return *config.electrodes;
    switch (config.product) {
    case SimProduct::KVA: return {56, 96, 96};
    case SimProduct::KVB: return {142, 80, 80};
    case SimProduct::KVM: break;
    }
    return {24, 48, 48};
}

std::string simLoaderVersion(const SimConfig &config)
{
    if (config.loaderVersion)
        return *config.loaderVersion;
    // Only when unset: an override set to an empty text returns empty here.
    return std::string(simProductLine(config.product)) + simProductRelease(config.product) + ".2018.11.14";
}
