/*
 * Routes the HID backend's calls across several simulated controllers. A path goes to the
 * controller whose path prefix it starts with, and each successful open gets a bench handle mapped
 * to that controller and its own handle. Later calls look the bench handle up under the mutex and
 * forward to the mapped controller; an unknown handle makes them fail or return 0. The controller
 * of the latest open attempt answers lastError().
 */
#include "sim/SimBench.h"

#include <utility>

SimBench::SimBench(std::vector<SimController *> controllers) : controllers_(std::move(controllers)) {}

SimController *SimBench::owner(const std::string &path) const
{
    // When one prefix begins another, the controller earlier in the list takes the path.
    for (SimController *controller : controllers_) {
        if (path.rfind(controller->pathPrefix(), 0) == 0)
            return controller;
    }
    return nullptr;
}

SimBench::Routed SimBench::routed(HidHandle h)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = handles_.find(h);
    return it == handles_.end() ? Routed{} : it->second;
}

HidHandle SimBench::remember(SimController *controller, HidHandle inner)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Set before the failure check, so lastError() reports on the controller whose open just
    // failed; null when the path matched no controller.
    lastOpened_ = controller;
    if (inner == kInvalidHid)
        return kInvalidHid;
    // Bench handles count up from 1 and are never reused, so two controllers' equal inner handles
    // get distinct numbers.
    const HidHandle h = nextHandle_++;
    handles_[h] = {controller, inner};
    return h;
}

bool SimBench::listInterfaces(std::vector<HidInterfaceInfo> &out)
{
    // One controller's failure returns false with the earlier controllers' interfaces already in
    // `out`.
    out.clear();
    for (SimController *controller : controllers_) {
        std::vector<HidInterfaceInfo> own;
        if (!controller->listInterfaces(own))
            return false;
        out.insert(out.end(), own.begin(), own.end());
    }
    return true;
}

HidHandle SimBench::openForQuery(const std::string &path)
{
    SimController *controller = owner(path);
    if (controller == nullptr)
        return remember(nullptr, kInvalidHid);
    return remember(controller, controller->openForQuery(path));
}

HidHandle SimBench::openReadWrite(const std::string &path)
{
    SimController *controller = owner(path);
    if (controller == nullptr)
        return remember(nullptr, kInvalidHid);
    return remember(controller, controller->openReadWrite(path));
}

bool SimBench::readAttributes(HidHandle h, std::uint16_t &vendorId, std::uint16_t &productId)
{
    const Routed r = routed(h);
    return r.controller != nullptr && r.controller->readAttributes(r.inner, vendorId, productId);
}

bool SimBench::readTopLevelUsage(HidHandle h, std::uint16_t &usagePage, std::uint16_t &usage)
{
    const Routed r = routed(h);
    return r.controller != nullptr && r.controller->readTopLevelUsage(r.inner, usagePage, usage);
}

bool SimBench::setFeature(HidHandle h, const std::uint8_t *data, std::size_t len)
{
    const Routed r = routed(h);
    return r.controller != nullptr && r.controller->setFeature(r.inner, data, len);
}

std::size_t SimBench::getFeature(HidHandle h, std::uint8_t *data, std::size_t len)
{
    const Routed r = routed(h);
    return r.controller != nullptr ? r.controller->getFeature(r.inner, data, len) : 0;
}

void SimBench::close(HidHandle h)
{
    Routed r;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = handles_.find(h);
        if (it == handles_.end())
            return;
        r = it->second;
        handles_.erase(it);
    }
    // Only successful opens are stored, so the controller here is never null. Its close runs
    // outside the bench mutex, and a second close of the same handle returns above.
    r.controller->close(r.inner);
}

int SimBench::lastError()
{
    SimController *controller = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        controller = lastOpened_;
    }
    return controller != nullptr ? controller->lastError() : kSimErrorFileNotFound;
}

std::string SimBench::lockPath(const std::string &devicePath)
{
    SimController *controller = owner(devicePath);
    return controller != nullptr ? controller->lockPath(devicePath) : std::string();
}
