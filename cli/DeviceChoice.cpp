#include "cli/DeviceChoice.h"

#include "cli/ExitStatus.h"
#include "cli/Quoted.h"
#include "transport/ControllerKind.h"
#include "transport/Diagnostics.h"
#include "link/ControllerLink.h"

#include <cstdio>

namespace {

bool askController(const CliContext &context, bool waitForBusy, ListedController &listed)
{
    return askController(ControllerLink::instance(), listed, waitForBusy, context.interrupted);
}

bool matches(const ListedController &listed, const std::string &wanted)
{
    return listed.attached.hasPath(wanted) || (!listed.id.empty() && listed.id == wanted);
}

} // namespace

std::string usbIdentity(const AttachedController &controller)
{
    char text[16];
    std::snprintf(text, sizeof text, "%04x:%04x", controller.vendorId, controller.productId);
    return text;
}

const char *modeName(const AttachedController &controller)
{
    return isLoaderKind(controller.kind) ? "loader" : "application";
}

bool readControllers(const CliContext &context, bool waitForBusy,
                     std::vector<ListedController> &controllers)
{
    controllers.clear();
    for (const AttachedController &attached :
         attachedControllers(ControllerLink::instance().backend())) {
        ListedController listed;
        listed.attached = attached;
        controllers.push_back(listed);
    }
    // A node it may not open is told by the caller, path and cause in one
    // line, not as the window's bare error number.
    const DiagSink shown = diagSinkInUse();
    setDiagSink([](const std::string &) {});
    bool whole = true;
    for (ListedController &listed : controllers) {
        if (!askController(context, waitForBusy, listed)) {
            whole = false;
            break;
        }
    }
    setDiagSink(shown);
    ControllerLink::instance().chooseDevice({});
    return whole;
}

int refuseSeveral(const CliContext &context)
{
    ControllerLink &link = ControllerLink::instance();
    if (!context.device.empty() || link.controllersSeen() <= 1)
        return 0;
    link.close();
    // Which one is meant cannot be guessed, and a status 2 sends nothing:
    // the list names them without asking them.
    const std::vector<AttachedController> attached = attachedControllers(link.backend());
    context.err << context.program << ": " << attached.size()
                << " controllers are attached; choose one with --device PATH or ID ("
                << context.program << " list tells their IDs):\n";
    for (const AttachedController &controller : attached)
        context.err << "  " << controller.path << " " << usbIdentity(controller) << " "
                    << modeName(controller) << "\n";
    context.err.flush();
    return ExitBadInput;
}

int chooseController(const CliContext &context, bool wait)
{
    ControllerLink &link = ControllerLink::instance();
    link.chooseDevice({});
    // Without --device the link's own search, which the command makes
    // anyway, tells whether there are several (refuseSeveral): a run on a
    // machine with one controller makes no search more than before.
    if (context.device.empty())
        return 0;
    const std::vector<AttachedController> attached = attachedControllers(link.backend());

    // A path is known without asking anyone.
    for (const AttachedController &controller : attached) {
        if (controller.hasPath(context.device)) {
            link.chooseDevice(controller.path);
            return 0;
        }
    }

    // An ID only the controllers can tell. The free ones are asked first, so
    // that a command for a free controller never waits for a busy one.
    std::vector<ListedController> listed;
    for (const AttachedController &controller : attached) {
        ListedController candidate;
        candidate.attached = controller;
        listed.push_back(candidate);
    }
    bool anyBusy = false;
    for (int round = 0; round < 2; ++round) {
        const bool waitForBusy = round == 1;
        if (waitForBusy && (!anyBusy || !wait))
            break;
        for (ListedController &candidate : listed) {
            if (waitForBusy && !candidate.busy)
                continue;
            candidate.busy = false;
            if (!askController(context, waitForBusy, candidate)) {
                link.chooseDevice({});
                return context.fail(ExitFailed, "interrupted while waiting for a controller");
            }
            anyBusy = anyBusy || candidate.busy;
            if (matches(candidate, context.device)) {
                link.chooseDevice(candidate.attached.path);
                return 0;
            }
        }
    }
    link.chooseDevice({});
    if (anyBusy && !wait)
        return context.fail(ExitFailed, "no free controller has the path or ID "
                                            + quoted(context.device)
                                            + "; a busy one may have it (another program is "
                                              "using it)");
    return context.fail(ExitNoController, "no controller with the path or ID "
                                              + quoted(context.device) + " is attached ("
                                              + context.program + " list shows them)");
}
