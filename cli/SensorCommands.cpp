#include "cli/SensorCommands.h"

#include "cli/BrokenLineTest.h"
#include "cli/ControllerAccess.h"
#include "cli/ExitStatus.h"
#include "link/ControllerState.h"
#include "link/TuningCommands.h"
#include "views/FrameCsv.h"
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

int runTestLines(const CliRequest &request, const CliContext &context)
{
    ControllerAccess access(context);
    if (const int status = access.openWithStatus(!request.noWait))
        return status;

    const BrokenLineTestRun run = runBrokenLineTest(context.interrupted);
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
