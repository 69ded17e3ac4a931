#include "cli/StopRequest.h"

#include "link/ControllerLink.h"

namespace {
// Held and asked on the one thread that runs the command.
int holds = 0;
} // namespace

StopRequest::StopRequest(const CliContext &context)
    : interrupted_(context.interrupted),
      context_{context.out, context.err, context.program, [this] { return asked(); },
               context.device}
{
    ControllerLink::setStopCheck([this] { return holds == 0 && asked(); });
}

StopRequest::~StopRequest() { ControllerLink::setStopCheck({}); }

bool StopRequest::asked() const
{
    if (!seen_ && interrupted_ && interrupted_())
        seen_ = true;
    return seen_;
}

StopHold::StopHold() { ++holds; }

StopHold::~StopHold() { --holds; }
