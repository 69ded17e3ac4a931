/*
 * Runs the frame and test-lines commands through ControllerAccess and the shared ControllerState
 * record. runFrame reads one raw or threshold frame, prints it as CSV and can also save it as a
 * PNG picture. runTestLines reads the controller ID and then runs the broken-line test. It maps
 * the way the test ended to a status, an outcome word and a failure line. It then records a
 * history entry and prints either JSON or the verdict lines, returning the status the run ends
 * with.
 */
#include "cli/SensorCommands.h"

#include "cli/BrokenLineTest.h"
#include "cli/ControllerAccess.h"
#include "cli/ExitStatus.h"
#include "cli/HistoryCommand.h"
#include "cli/Quoted.h"
#include "cli/VerdictJson.h"
#include "history/HistoryEntry.h"
#include "link/ControllerState.h"
#include "link/StatusCommands.h"
#include "link/TuningCommands.h"
#include "views/FrameCsv.h"
#include "views/FramePicture.h"
#include "views/LineTestEntry.h"
#include "views/SensorFrame.h"

#include <ctime>

namespace {

bool savePicture(const FramePicture &picture, const std::string &path, const CliContext &context)
{
    std::string error;
    if (writePng(picture, path, error))
        return true;
    // The error line is written here; the caller only chooses the status, so the failure is
    // reported once.
    context.fail(ExitFailed, "cannot write the picture " + quoted(path) + ": " + error);
    return false;
}

} // namespace

int runFrame(const CliRequest &request, const CliContext &context)
{
    ControllerAccess access(context);
    if (const int status = access.openWithStatus(!request.noWait))
        return status;
    const bool raw = request.frame == FrameKind::Raw;
    // A result below 1 means no frame arrived, and the copy below would have nothing to read.
    if (ReadFrame(raw ? kFrameRaw : kFrameThreshold) < 1)
        return context.fail(ExitFailed, "the controller did not send the frame");
    const ControllerState &state = ControllerState::instance();
    const SensorFrame frame = raw ? copyRawFrame(state) : copyThresholdFrame(state);
    const std::string csv = raw ? rawFrameCsv(frame) : thresholdFrameCsv(frame);
    // An empty CSV means the frame has no crossings, and this fails the command before anything is
    // printed.
    if (csv.empty())
        return context.fail(ExitFailed, "the frame has no electrode crossings to show");
    context.out << csv;
    // The picture is written after the CSV is printed, so a failed write returns ExitFailed with
    // the CSV already on the output.
    if (!request.png.empty()
        && !savePicture(raw ? rawFramePicture(frame) : thresholdFramePicture(frame), request.png,
                        context))
        return ExitFailed;
    return ExitSuccess;
}

namespace {

// The failure line of a run that reached no verdict.
std::string testFailureText(const BrokenLineTestRun &run)
{
    switch (run.end) {
    case BrokenLineTestRun::End::Judged:
        // An empty line marks a run that reached a verdict; runTestLines relies on this to decide
        // whether to report a failure and whether to draw a picture.
        return {};
    case BrokenLineTestRun::End::Failed:
        return "broken-line test: the controller failed at " + run.failedStep;
    case BrokenLineTestRun::End::NeverReady:
        return "broken-line test: the controller had no test frame ready after "
               + std::to_string(kFrameReadyWaitMs / 1000) + " s; the test drive was switched back";
    case BrokenLineTestRun::End::Interrupted:
        return "broken-line test: interrupted; the test drive was switched back";
    case BrokenLineTestRun::End::NoFrame:
        // NoFrame falls through to the line after the switch.
        break;
    }
    return "broken-line test: no frame to judge";
}

int testStatus(const BrokenLineTestRun &run)
{
    if (run.end != BrokenLineTestRun::End::Judged)
        return ExitFailed;
    // Only a judged run can succeed; a verdict with silent lines gives ExitBrokenLines, and every
    // other end gives ExitFailed.
    return run.verdict.allRespond() ? ExitSuccess : ExitBrokenLines;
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
    // The ID is set only when ReadId answers; otherwise the entry keeps an empty ID.
    if (ReadId() > 0)
        entry.controllerId = controllerIdText();

    BrokenLineTestRun run = runBrokenLineTest(context.interrupted);
    // A transfer refused because a signal came is the signal's doing: the
    // test was interrupted, and says so, in its message and its entry.
    if (run.end == BrokenLineTestRun::End::Failed && context.interrupted && context.interrupted())
        run.end = BrokenLineTestRun::End::Interrupted;
    const ControllerState &state = ControllerState::instance();
    int status = testStatus(run);
    if (run.end == BrokenLineTestRun::End::Judged) {
        const std::string id = entry.controllerId;
        // lineTestEntry returns a fresh entry, so the ID read before the test is saved above and
        // put back here.
        entry = lineTestEntry(run.verdict);
        entry.controllerId = id;
    }
    // These fields are filled for every end, so an interrupted or failed run is still recorded.
    entry.action = "test-lines";
    entry.product = state.firmwareName();
    entry.firmwareBefore = std::to_string(state.fwMajor) + "." + std::to_string(state.fwMinor);
    entry.outcome = outcomeOf(run);
    entry.status = status;
    std::string failure = testFailureText(run);
    if (!failure.empty())
        context.fail(status, failure);
    // Only a verdict has a picture; a picture that cannot be written fails
    // the run, which still keeps its entry.
    if (failure.empty() && !request.png.empty()
        && !savePicture(rawFramePicture(run.difference, run.verdict), request.png, context)) {
        // The detailed line already went out through savePicture; this shorter failure text
        // becomes the JSON error field.
        status = ExitFailed;
        failure = "cannot write the picture " + quoted(request.png);
    }
    // The JSON's status is the one the run ends with, a lost entry included.
    const int endStatus = statusWithHistory(status, recordInHistory(context, entry));
    if (request.json) {
        LineTestVerdict verdict;
        verdict.verdict = entry.outcome;
        verdict.judged = run.end == BrokenLineTestRun::End::Judged;
        verdict.silentTx = run.verdict.silentTx;
        verdict.silentRx = run.verdict.silentRx;
        verdict.id = entry.controllerId;
        verdict.product = entry.product;
        verdict.firmware = entry.firmwareBefore;
        // The time is taken when the report is written, not when the test started.
        verdict.time = std::time(nullptr);
        verdict.status = endStatus;
        verdict.error = failure;
        context.out << lineTestJson(verdict);
    } else if (run.end == BrokenLineTestRun::End::Judged) {
        for (const std::string &line : brokenLineReport(run.verdict))
            context.out << line << '\n';
    }
    return endStatus;
}
