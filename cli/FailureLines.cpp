/*
 * Builds the one-line failure texts the command-line program prints on standard error, each naming
 * the cause and what to do next. interruptedText picks a phrase for the request's command through
 * a switch, then adds the every-controller suffix. The other builders join fixed advice to the
 * program name, a path, a system error number or the name of an exchange.
 */
#include "cli/FailureLines.h"

#include <cstring>

namespace {

// CliCommand::None, and any value the switch does not name, fall through to the generic "the
// command", so every request gets a phrase.
std::string whatWasInterrupted(const CliRequest &request)
{
    switch (request.command) {
    case CliCommand::Info:
        return "reading the controller's information";
    case CliCommand::Frame:
        return request.frame == FrameKind::Raw ? "the raw frame read" : "the threshold frame read";
    case CliCommand::TestLines:
        return "the broken-line test (a test drive left on was switched back first)";
    case CliCommand::Set:
        return "the setting";
    case CliCommand::ParamsExport:
        return "the parameter export";
    case CliCommand::ParamsLoad:
        return "the parameter load";
    case CliCommand::Update:
        // The programming itself is never cut: what ends is the rest.
        return "the update (a firmware programming under way ran to its end first)";
    case CliCommand::History:
        return request.push ? "the history push" : "the history listing";
    case CliCommand::List:
        return "the controller list";
    case CliCommand::None:
        break;
    }
    return "the command";
}

} // namespace

std::string noControllerText(const std::string &program, bool listHint)
{
    const std::string text = "no controller found: check the USB cable and that the udev rule "
                             "70-ctrltool.rules is installed";
    // With listHint and program "prog" the text ends "; 'prog list' shows what is attached";
    // without it the bare cause and advice are returned.
    return listHint ? text + "; '" + program + " list' shows what is attached" : text;
}

std::string transferFailedText(const std::string &what)
{
    return "the USB transfer failed during " + what
           + ": check the USB cable and run the command again";
}

std::string refusedText(const std::string &path, int error)
{
    // std::strerror turns the error number into the system's message for it, so the line names the
    // cause instead of a bare number.
    return "controller found at " + path + " but it cannot be opened: " + std::strerror(error)
           + " (the udev rule packaging/70-ctrltool.rules lets the logged-in user open it; "
             "see docs/access.md)";
}

std::string busyText()
{
    return "the controller is busy: another program is using it (without --no-wait this "
           "program waits for it)";
}

std::string interruptedText(const CliRequest &request)
{
    const std::string what = whatWasInterrupted(request);
    // With request.all the phrase widens, for example "the parameter load" becomes "the parameter
    // load on every controller".
    const std::string subject = request.all ? what + " on every controller" : what;
    return "interrupted by a signal: " + subject + " ended at its next transfer";
}
