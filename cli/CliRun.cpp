#include "cli/CliRun.h"

#include "cli/AllControllers.h"
#include "cli/CliRequest.h"
#include "cli/CliUsage.h"
#include "cli/ExitStatus.h"
#include "cli/FailureLines.h"
#include "cli/HistoryCommand.h"
#include "cli/InfoCommand.h"
#include "cli/ListCommand.h"
#include "cli/SensorCommands.h"
#include "cli/SettingCommands.h"
#include "cli/StopRequest.h"
#include "cli/UpdateCommand.h"
#include "transport/BackendChoice.h"

namespace {

int runCommand(const CliRequest &request, const CliContext &context)
{
    switch (request.command) {
    case CliCommand::Info:
        return runInfo(request, context);
    case CliCommand::Frame:
        return runFrame(request, context);
    case CliCommand::TestLines:
        return runTestLines(request, context);
    case CliCommand::Set:
        return runSet(request, context);
    case CliCommand::ParamsExport:
        return runParamsExport(request, context);
    case CliCommand::ParamsLoad:
        return runParamsLoad(request, context);
    case CliCommand::Update:
        return runUpdate(request, context);
    case CliCommand::History:
        return runHistory(request, context);
    case CliCommand::List:
        return runList(request, context);
    case CliCommand::None:
        break;
    }
    return context.fail(ExitBadInput, "no command given (--help lists them)");
}

} // namespace

int runCli(const std::vector<std::string> &arguments, const CliContext &context)
{
    const ParsedArguments parsed = parseCliArguments(arguments);
    if (!parsed.ok())
        return context.fail(ExitBadInput, parsed.error);
    const CliRequest &request = parsed.request;
    if (request.version) {
        context.out << context.program << " " << CTRL_PROGRAM_VERSION << "\n";
        return ExitSuccess;
    }
    if (request.help) {
        context.out << cliUsage(context.program, request.command);
        return ExitSuccess;
    }
    // History's --device filters its entries; every other command's picks
    // the controller it talks to.
    CliContext commandContext = context;
    if (request.command != CliCommand::History)
        commandContext.device = request.device;
    // --all runs a program of its own on each controller: a replay would
    // answer the list alone and let those runs reach whatever is plugged in,
    // and a recording would hold the list alone.
    if (request.all && (replayChosen() || recordingChosen()))
        return context.fail(ExitBadInput, "--all goes without --record and --replay: each "
                                          "controller is done by a run of its own");
    const StopRequest stop(commandContext);
    const int status = request.all ? runOnAllControllers(arguments, request, stop.context())
                                   : runCommand(request, stop.context());
    if (!request.all)
        tellStartingRun();
    // Also when the signal came after the command's last transfer: a script
    // whose time limit ran out hears so, whatever was done meanwhile.
    if (stop.asked())
        return context.say(ExitFailed, interruptedText(request));
    return status;
}
