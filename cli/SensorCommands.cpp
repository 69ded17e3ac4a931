#include "cli/SensorCommands.h"

#include "cli/BrokenLineTest.h"
#include "cli/ControllerAccess.h"
#include "cli/ExitStatus.h"
#include "cli/HistoryCommand.h"
#include "history/HistoryEntry.h"
#include "link/ControllerState.h"
#include "link/StatusCommands.h"
#include "link/TuningCommands.h"
#include "views/FrameCsv.h"
#include "views/LineTestEntry.h"
#include "views/SensorFrame.h"

int runFrame(const CliRequest &request, const CliContext &context)
{
    ControllerAccess access(context);
    if (const int status = access.openWithStatus(!request.noWait))
        return status;
    const bool raw = request.frame == FrameKind::Raw;
    if (ReadFrame(raw ? kFrameRaw : kFrameThreshold) < 1)
        return context.fail(ExitFailed, "the controller did not send the frame");
    const ControllerState &state = ControllerState::instance();
    const std::string csv =
        raw ? rawFrameCsv(copyRawFrame(state)) : thresholdFrameCsv(copyThresholdFrame(state));
    if (csv.empty())
        return context.fail(ExitFailed, "the frame has no electrode crossings to show");
    context.out << csv;
    return ExitSuccess;
}

namespace {

int reportTestRun(const BrokenLineTestRun &run, const CliContext &context)
{
    switch (run.end) {
    case BrokenLineTestRun::End::Judged:
        for (const std::string &line : brokenLineReport(run.verdict))
            context.out << line << '\n';
        return run.verdict.allRespond() ? ExitSuccess : ExitBrokenLines;
    case BrokenLineTestRun::End::Failed:
        return context.fail(ExitFailed, "broken-line test: the controller failed at "
                                            + run.failedStep);
    case BrokenLineTestRun::End::NeverReady:
        return context.fail(ExitFailed, "broken-line test: the controller had no test frame ready "
                                        "after "
                                            + std::to_string(kFrameReadyWaitMs / 1000)
                                            + " s; the test drive was switched back");
    case BrokenLineTestRun::End::Interrupted:
        return context.fail(ExitFailed,
                            "broken-line test: interrupted; the test drive was switched back");
    case BrokenLineTestRun::End::NoFrame:
        break;
    }
    return context.fail(ExitFailed, "broken-line test: no frame to judge");
}

const char *outcomeOf(const BrokenLineTestRun &run)
{
    switch (run.end) {
    case BrokenLineTestRun::End::Judged:
        return run.verdict.allRespond() ? "passed" : "lines silent";
    case BrokenLineTestRun::End::Failed:
        return "failed";
    case BrokenLineTestRun::End::NeverReady:
        return "no test frame";
    case BrokenLineTestRun::End::Interrupted:
        return "interrupted";
    case BrokenLineTestRun::End::NoFrame:
        break;
    }
    return "no frame to judge";
}

} // namespace

int runTestLines(const CliRequest &request, const CliContext &context)
{
    ControllerAccess access(context);
    if (const int status = access.openWithStatus(!request.noWait))
        return status;

    // Read before the test: a test that a signal ends leaves no transfer
    // to read it with afterwards, and its entry must still say whose it was.
    HistoryEntry entry;
    if (ReadId() > 0)
        entry.controllerId = controllerIdText();

    BrokenLineTestRun run = runBrokenLineTest(context.interrupted);
    // A transfer refused because a signal came is the signal's doing: the
    // test was interrupted, and says so, in its message and its entry.
    if (run.end == BrokenLineTestRun::End::Failed && context.interrupted && context.interrupted())
        run.end = BrokenLineTestRun::End::Interrupted;
    const int status = reportTestRun(run, context);

    const ControllerState &state = ControllerState::instance();
    if (run.end == BrokenLineTestRun::End::Judged) {
        const std::string id = entry.controllerId;
        entry = lineTestEntry(run.verdict);
        entry.controllerId = id;
    }
    entry.action = "test-lines";
    entry.product = state.firmwareName();
    entry.firmwareBefore = std::to_string(state.fwMajor) + "." + std::to_string(state.fwMinor);
    entry.outcome = outcomeOf(run);
    entry.status = status;
    return statusWithHistory(status, recordInHistory(context, entry));
}
