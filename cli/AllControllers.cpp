/*
 * Runs one command on every attached controller by starting this program again once per
 * controller, each with --device and that controller's path, and watching each run from a thread
 * of its own. Each run's standard error is passed on line by line under its label, its standard
 * output is kept, and descriptor 3 carries back the ID and product it learned. Once every thread
 * has joined, the runs' outcomes become a JSON array, prefixed info lines, or a padded table. The
 * exit status is the worst of the runs'. The only state the threads share is the lock on the error
 * stream.
 */
#include "cli/AllControllers.h"

#include "cli/DeviceChoice.h"
#include "cli/ExitStatus.h"
#include "cli/FailureLines.h"
#include "cli/StopRequest.h"
#include "link/ControllerState.h"
#include "link/StatusCommands.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// The process environment, copied into each run's own environment list.
extern char **environ;

namespace {

// The run's descriptor for what the controller told; fixed, so that the
// environment names it and nothing else needs passing.
constexpr int kToldFd = 3;
// A run writes to descriptor 3 only when this variable holds exactly "3", so a stray or inherited
// value makes tellStartingRun do nothing.
constexpr const char *kToldVariable = "CTRLTOOL_ALL_TOLD_FD";

// One line at a time reaches the error stream, whichever run it came from.
std::mutex outputLines;

// An update run says this once its programming has ended well, before it
// waits for the controller to restart.
const char *const kProgrammedLine = "update: waiting for the controller to restart";

// Runs write from several threads at once; the lock and flush keep each label and line together.
void passOnLine(const CliContext &context, const std::string &label, const std::string &line)
{
    const std::lock_guard<std::mutex> hold(outputLines);
    context.err << label << ": " << line << '\n';
    context.err.flush();
}

// readlink does not add a terminator, so the string is built from the returned length. An empty
// result makes runOnAllControllers fail before any run starts.
std::string thisProgram()
{
    char path[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, std::size_t(length)) : std::string();
}

// Each thread writes only to its own Run until it is joined, so no lock guards these.
struct Run {
    ListedController controller;
    std::string label;
    ControllerOutcome outcome;
};

// The program's own arguments for one controller: --all gives way to
// --device with the controller's path (a path, so nobody is asked twice for
// an ID, and the run follows the controller into its loader and back).
std::vector<std::string> runArguments(const std::vector<std::string> &arguments,
                                      const std::string &path)
{
    // Only a --all before "--" is dropped. For example {"update", "--all", "--", "--all"} becomes
    // {"--device", path, "update", "--", "--all"}.
    std::vector<std::string> result{"--device", path};
    bool optionsEnded = false;
    for (const std::string &argument : arguments) {
        if (!optionsEnded && argument == "--all")
            continue;
        optionsEnded = optionsEnded || argument == "--";
        result.push_back(argument);
    }
    return result;
}

// Starts the run and reads its two streams to their ends: standard error a
// line at a time, passed on at once; standard output kept for the end.
void runOne(const std::string &program, const std::vector<std::string> &arguments,
            const CliContext &context, Run &run)
{
    // Every end is close-on-exec; adddup2 gives the child clear copies on 1, 2 and 3 only, so the
    // other ends never leak into it.
    int out[2], err[2], told[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0
        || ::pipe2(told, O_CLOEXEC) != 0) {
        run.outcome.status = ExitFailed;
        run.outcome.lastError = "cannot start a run for this controller";
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    posix_spawn_file_actions_adddup2(&actions, told[1], kToldFd);
    // Any inherited CTRLTOOL_ALL_TOLD_FD is dropped before it is set again, so the run sees
    // exactly one entry.
    std::vector<std::string> environment;
    for (char **entry = environ; *entry != nullptr; ++entry) {
        if (std::string(*entry).rfind(std::string(kToldVariable) + "=", 0) != 0)
            environment.emplace_back(*entry);
    }
    environment.push_back(std::string(kToldVariable) + "=" + std::to_string(kToldFd));
    std::vector<char *> envp;
    for (std::string &entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t child = -1;
    // posix_spawn returns its error number rather than setting errno; only zero versus nonzero is
    // checked.
    const int spawned = ::posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    ::close(told[1]);
    // The write ends are already closed in the parent, so each read end reaches end of file once
    // the child and its descendants close theirs.
    if (spawned != 0) {
        ::close(out[0]);
        ::close(err[0]);
        ::close(told[0]);
        run.outcome.status = ExitFailed;
        run.outcome.lastError = "cannot start a run for this controller";
        return;
    }

    // Until the run is reaped: its number is not reused before then.
    std::optional<StopPassedOn> passedOn(std::in_place, child);
    const std::string ownPrefix = context.program + ": ";
    std::string pending;
    std::string toldText;
    // open counts the streams not yet at end of file. A stream is closed and marked -1 on end or
    // read error, and the loop ends when all three are done.
    pollfd streams[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {told[0], POLLIN, 0}};
    int open = 3;
    char buffer[4096];
    while (open > 0) {
        // The wait has no timeout, so a run that keeps a stream open keeps this thread waiting;
        // any poll error other than EINTR abandons the loop.
        if (::poll(streams, 3, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (pollfd &stream : streams) {
            if (stream.fd < 0 || stream.revents == 0)
                continue;
            const ssize_t got = ::read(stream.fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                ::close(stream.fd);
                stream.fd = -1;
                --open;
                continue;
            }
            if (stream.fd == out[0]) {
                run.outcome.results.append(buffer, std::size_t(got));
                continue;
            }
            if (stream.fd == told[0]) {
                toldText.append(buffer, std::size_t(got));
                continue;
            }
            // Only standard error gets here. A partial line stays in pending until its newline
            // arrives, and the last line carrying the program's own prefix wins as lastError.
            pending.append(buffer, std::size_t(got));
            for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
                const std::string line = pending.substr(0, end);
                pending.erase(0, end + 1);
                passOnLine(context, run.label, line);
                if (line == kProgrammedLine)
                    run.outcome.programmed = true;
                if (line.rfind(ownPrefix, 0) == 0)
                    run.outcome.lastError = line.substr(ownPrefix.size());
            }
        }
    }
    // Output that ended without a newline is still passed on as a final line.
    if (!pending.empty()) {
        passOnLine(context, run.label, pending);
        if (pending.rfind(ownPrefix, 0) == 0)
            run.outcome.lastError = pending.substr(ownPrefix.size());
    }
    // "ID<tab>product": the controller's own bytes, as the first look
    // would have shown them.
    const std::size_t tab = toldText.find('\t');
    // The told text is read only after every stream has closed. For example "X1\tP\n" gives tab 2
    // and end 4, so the label is "X1" and the product is "P". A leading tab, or no newline, keeps
    // the labels chosen before the run.
    const std::size_t end = toldText.find('\n');
    if (tab != std::string::npos && end != std::string::npos && tab > 0 && tab < end) {
        run.label = toldText.substr(0, tab);
        run.outcome.label = run.label;
        if (end > tab + 1)
            run.outcome.product = toldText.substr(tab + 1, end - tab - 1);
    }
    int waitStatus = 0;
    // Stop forwarding ends before the run is reaped, while its process number still names this
    // child.
    passedOn.reset();
    while (::waitpid(child, &waitStatus, 0) < 0 && errno == EINTR) {
    }
    // A run killed by a signal counts as a failure, whatever it printed.
    if (WIFEXITED(waitStatus)) {
        run.outcome.status = WEXITSTATUS(waitStatus);
    } else {
        run.outcome.status = ExitFailed;
        run.outcome.lastError = "the run for this controller ended by signal "
                                + std::to_string(WTERMSIG(waitStatus));
    }
}

// Blank lines are dropped and the rest are joined with "; ". For example "firmware 1.5 -> 1.6\n"
// gives "1.5 -> 1.6".
std::string trimmedLines(const std::string &text)
{
    std::string joined;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        // The run's own words for its result, without the part every line
        // of the table would repeat.
        for (const char *said : {"firmware ", "broken-line test: "}) {
            if (line.rfind(said, 0) == 0)
                line.erase(0, std::char_traits<char>::length(said));
        }
        if (!line.empty())
            joined += (joined.empty() ? "" : "; ") + line;
        start = end + 1;
    }
    return joined;
}

// Each run's own object (info, test-lines and update print one whenever
// they reached the controller) with its path added; a run that printed none
// (busy, unplugged, refused) gets one that says why.
std::string jsonArray(const std::vector<Run> &runs)
{
    // Standard output is parsed as one document; only a JSON object is kept, and its "path" key is
    // set over any it had. Anything else, including empty output, gets a failure object instead.
    QJsonArray array;
    for (const Run &run : runs) {
        const QString path = QString::fromStdString(run.controller.attached.path);
        const QJsonDocument told =
            QJsonDocument::fromJson(QByteArray::fromStdString(run.outcome.results));
        if (told.isObject()) {
            QJsonObject object = told.object();
            object.insert("path", path);
            array.append(object);
            continue;
        }
        QJsonObject failed;
        failed.insert("path", path);
        failed.insert("id", run.controller.id.empty() ? QJsonValue(QJsonValue::Null)
                                                      : QJsonValue(QString::fromStdString(run.controller.id)));
        failed.insert("status", run.outcome.status);
        failed.insert("error", QString::fromStdString(run.outcome.lastError));
        array.append(failed);
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact).toStdString() + "\n";
}

// Success and silent lines show the run's own result; anything else reads like "failed (status 4):
// <last error>".
std::string outcomeText(const ControllerOutcome &outcome)
{
    if (outcome.status == ExitSuccess || outcome.status == ExitBrokenLines)
        return trimmedLines(outcome.results);
    std::string text = std::string(outcome.programmed ? "programmed, not back" : "failed")
                       + " (status " + std::to_string(outcome.status) + ")";
    if (!outcome.lastError.empty())
        text += ": " + outcome.lastError;
    return text;
}

} // namespace

// Descriptor 3 is closed even when no ID is known, so the starting run's read of it reaches end of
// file.
void tellStartingRun()
{
    const char *variable = std::getenv(kToldVariable);
    if (variable == nullptr || std::to_string(kToldFd) != variable)
        return;
    const std::string id = controllerIdText();
    if (!id.empty()) {
        const ControllerState &state = ControllerState::instance();
        const std::string line = id + "\t" + state.productLine + state.productRelease + "\n";
        // The starting run may be gone; that is no reason to end otherwise.
        const ssize_t written = ::write(kToldFd, line.data(), line.size());
        static_cast<void>(written);
    }
    ::close(kToldFd);
}

// Relies on the statuses ordering by number; an empty list gives ExitSuccess.
int worstStatus(const std::vector<int> &statuses)
{
    int worst = ExitSuccess;
    for (const int status : statuses)
        worst = std::max(worst, status);
    return worst;
}

// With widths 4 and 3, label "AB" and product "P": "AB" pads to 6 characters, "P" is added, and
// the line pads to 6+3+2=11 before the outcome text.
std::string outcomeLine(const ControllerOutcome &outcome, std::size_t labelWidth,
                        std::size_t productWidth)
{
    std::string line = outcome.label;
    line.resize(std::max(labelWidth, line.size()) + 2, ' ');
    line += outcome.product;
    line.resize(std::max(labelWidth, outcome.label.size()) + 2
                    + std::max(productWidth, outcome.product.size()) + 2,
                ' ');
    return line + outcomeText(outcome) + "\n";
}

int runOnAllControllers(const std::vector<std::string> &arguments, const CliRequest &request,
                        const CliContext &context)
{
    std::vector<ListedController> controllers;
    // A busy controller is not waited for here: its own run waits for it
    // (or, with --no-wait, fails), and the others start meanwhile.
    if (!readControllers(context, false, controllers))
        return context.fail(ExitFailed, "interrupted while reading the controllers");
    if (controllers.empty())
        return context.fail(ExitNoController, noControllerText(context.program));
    const std::string program = thisProgram();
    if (program.empty())
        return context.fail(ExitFailed, "cannot find this program's own file to run it again");

    // Every run is labelled before any thread starts, so a run that tells nothing is still named,
    // by its path.
    std::vector<Run> runs(controllers.size());
    for (std::size_t k = 0; k < controllers.size(); ++k) {
        Run &run = runs[k];
        run.controller = controllers[k];
        run.label = run.controller.id.empty() ? run.controller.attached.path : run.controller.id;
        run.outcome.label = run.label;
        run.outcome.product = run.controller.product.empty() ? "-" : run.controller.product;
    }
    // program, arguments and context are captured by reference; they outlive the threads because
    // every thread is joined below before this function returns.
    std::vector<std::thread> threads;
    for (Run &run : runs) {
        threads.emplace_back([&program, &arguments, &context, &run] {
            runOne(program, runArguments(arguments, run.controller.attached.path), context, run);
        });
    }
    for (std::thread &thread : threads)
        thread.join();

    std::vector<int> statuses;
    for (const Run &run : runs)
        statuses.push_back(run.outcome.status);

    // --json takes precedence over the command's own format.
    if (request.json) {
        context.out << jsonArray(runs);
        return worstStatus(statuses);
    }
    // The labels may have been replaced by what the runs told, so each prefix names the controller
    // by ID where one was learned.
    if (request.command == CliCommand::Info) {
        {
            for (const Run &run : runs) {
                std::size_t start = 0;
                const std::string &text = run.outcome.results;
                while (start < text.size()) {
                    std::size_t end = text.find('\n', start);
                    if (end == std::string::npos)
                        end = text.size();
                    context.out << run.label << ": " << text.substr(start, end - start) << '\n';
                    start = end + 1;
                }
                // A run that told nothing still has its line: which
                // controller, and what failed.
                if (text.empty())
                    context.out << run.label << ": " << outcomeText(run.outcome) << '\n';
            }
        }
        return worstStatus(statuses);
    }

    // Widths are measured after the runs ended, over labels and products they may have replaced.
    std::size_t labelWidth = 0, productWidth = 0;
    for (const Run &run : runs) {
        labelWidth = std::max(labelWidth, run.outcome.label.size());
        productWidth = std::max(productWidth, run.outcome.product.size());
    }
    for (const Run &run : runs)
        context.out << outcomeLine(run.outcome, labelWidth, productWidth);
    return worstStatus(statuses);
}
