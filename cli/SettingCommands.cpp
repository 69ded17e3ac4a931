#include "cli/SettingCommands.h"

#include "cli/ControllerAccess.h"
#include "cli/ExitStatus.h"
#include "config/EdgeParameters.h"
#include "settings/SettingsFile.h"
#include "link/ControllerState.h"
#include "link/StatusCommands.h"
#include "link/TuningCommands.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include <unistd.h>

namespace {

const char *layoutName(char layout) { return layout == 'S' ? "side" : "base"; }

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
        context.out << "foil size " << request.value << ", layout " << layoutName(request.layout)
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
    // is an error of its own.
    std::ifstream probe(path, std::ios::binary);
    if (!probe) {
        file.error = path + ": cannot be read: " + std::strerror(errno);
        return file;
    }
    const SettingsFile settings(path);
    const std::vector<std::string> &names = edgeParameterNames();
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string value = settings.value(names[i]);
        if (value.empty()) {
            file.error = path + ": " + names[i] + " is missing";
            return file;
        }
        const EdgeCheck check = checkEdgeValue(names[i], value);
        if (!check.accepted) {
            file.error = path + ": " + names[i] + " = " + value + ": " + check.message;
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
    const std::string folder = folderOf(request.file);
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        return context.fail(ExitBadInput, "params export: " + request.file + ": cannot be written in "
                                              + folder + ": " + std::strerror(errno));

    ControllerAccess access(context);
    if (const int status = access.openWithStatus(!request.noWait))
        return status;
    const ControllerState &state = ControllerState::instance();
    if (!state.exportEdgeValues(request.file))
        return context.fail(ExitBadInput,
                            "params export: " + request.file + ": cannot be written");
    context.out << edgeValueLines(state);
    return ExitSuccess;
}
