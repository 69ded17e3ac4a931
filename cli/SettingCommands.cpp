#include "cli/SettingCommands.h"

#include "cli/ControllerAccess.h"
#include "cli/ExitStatus.h"
#include "cli/Quoted.h"
#include "cli/RegularFile.h"
#include "config/EdgeParameters.h"
#include "settings/SettingsFile.h"
#include "link/ControllerState.h"
#include "link/StatusCommands.h"
#include "link/TuningCommands.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const char *requestLayoutName(char layout) { return layout == 'S' ? "side" : "base"; }

// The five values as the record holds them, a NAME = value line each.
std::string edgeValueLines(const ControllerState &state)
{
    std::string text;
    for (const std::string &name : edgeParameterNames())
        text += name + " = " + state.edgeValueText(name) + "\n";
    return text;
}

// The folder a file is to be written into; "." for a bare name.
std::string folderOf(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

std::string exportTargetProblem(const std::string &path)
{
    struct stat target {};
    if (::stat(path.c_str(), &target) == 0) {
        if (S_ISDIR(target.st_mode))
            return "is a folder";
        // A FIFO or a socket would hold the program in open; a terminal or
        // /dev/null takes the lines as a file does.
        if (!S_ISREG(target.st_mode) && !S_ISCHR(target.st_mode))
            return "is not a regular file";
        if (::access(path.c_str(), W_OK) != 0)
            return std::string("cannot be written: ") + std::strerror(errno);
        return {};
    }
    if (errno != ENOENT)
        return std::string("cannot be written: ") + std::strerror(errno);
    const std::string folder = folderOf(path);
    struct stat parent {};
    if (::stat(folder.c_str(), &parent) != 0)
        return "cannot be written in " + quoted(folder) + ": " + std::strerror(errno);
    if (!S_ISDIR(parent.st_mode))
        return "cannot be written in " + quoted(folder) + ": not a folder";
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        return "cannot be written in " + quoted(folder) + ": " + std::strerror(errno);
    return {};
}

int runSet(const CliRequest &request, const CliContext &context)
{
    ControllerAccess access(context);
    // The settings write carries the filter, the layout, the foil size and
    // the edge values together: the record must hold the controller's own
    // before one of them is changed.
    if (const int status = access.openWithStatus(!request.noWait))
        return status;
    ControllerState &state = ControllerState::instance();

    switch (request.setting) {
    case Setting::Touch:
        state.usbEnabled = static_cast<std::uint8_t>(request.value);
        if (SetTouchEnable() < 1)
            return context.fail(ExitFailed, "the controller did not take touch reporting");
        context.out << "touch reporting " << (request.value ? "on" : "off") << '\n';
        return ExitSuccess;
    case Setting::Filter:
        state.filter = request.value;
        if (WriteSettings() < 1)
            return context.fail(ExitFailed, "the controller did not take the settings");
        context.out << "filter " << request.value << '\n';
        return ExitSuccess;
    case Setting::Threshold:
        state.threshold = request.value;
        if (SetThreshold() < 1)
            return context.fail(ExitFailed, "the controller did not take the threshold");
        context.out << "threshold " << request.value << '\n';
        return ExitSuccess;
    case Setting::FoilSize: {
        // As the window's Save: only a change is sent.
        const bool changed = state.layout != request.layout || state.foilSize != request.value;
        state.layout = request.layout;
        state.foilSize = request.value;
        if (changed && WriteSettings() < 1)
            return context.fail(ExitFailed, "the controller did not take the settings");
        context.out << "foil size " << request.value << ", layout " << requestLayoutName(request.layout)
                    << (changed ? "" : " (the controller's already; nothing sent)") << '\n';
        return ExitSuccess;
    }
    }
    return ExitSuccess;
}

ParameterFile readParameterFile(const std::string &path)
{
    ParameterFile file;
    // The settings reader takes a missing file for an empty one; here that
    // is an error of its own, as is anything but a regular file.
    file.error = regularFileProblem(path);
    if (!file.error.empty())
        return file;
    const SettingsFile settings(path);
    const std::vector<std::string> &names = edgeParameterNames();
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string value = settings.value(names[i]);
        if (value.empty()) {
            file.error = quoted(path) + ": " + names[i] + " is missing";
            return file;
        }
        const EdgeCheck check = checkEdgeValue(names[i], value);
        if (!check.accepted) {
            file.error = quoted(path) + ": " + names[i] + " = " + value + ": " + check.message;
            return file;
        }
        file.values[i] = value;
    }
    return file;
}

int runParamsLoad(const CliRequest &request, const CliContext &context)
{
    const ParameterFile file = readParameterFile(request.file);
    if (!file.error.empty())
        return context.fail(ExitBadInput, "params load: " + file.error);

    ControllerAccess access(context);
    // The edge values travel with the filter, layout and foil size, which
    // stay as the controller has them.
    if (const int status = access.openWithStatus(!request.noWait))
        return status;
    ControllerState &state = ControllerState::instance();
    const std::vector<std::string> &names = edgeParameterNames();
    for (std::size_t i = 0; i < names.size(); ++i)
        state.setEdgeValue(names[i], file.values[i]);
    if (WriteSettings() < 1)
        return context.fail(ExitFailed, "the controller did not take the settings");
    context.out << edgeValueLines(state);
    return ExitSuccess;
}

int runParamsExport(const CliRequest &request, const CliContext &context)
{
    // A file that cannot be written is known before the controller is asked.
    const std::string problem = exportTargetProblem(request.file);
    if (!problem.empty())
        return context.fail(ExitBadInput,
                            "params export: " + quoted(request.file) + ": " + problem);

    ControllerAccess access(context);
    if (const int status = access.openWithStatus(!request.noWait))
        return status;
    const ControllerState &state = ControllerState::instance();
    // The controller was read by now: a write that fails all the same (a
    // full disk) is a failed command, not refused input.
    if (!state.exportEdgeValues(request.file))
        return context.fail(ExitFailed,
                            "params export: " + quoted(request.file) + ": cannot be written");
    context.out << edgeValueLines(state);
    return ExitSuccess;
}
