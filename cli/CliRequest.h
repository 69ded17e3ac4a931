#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One run of the command-line program as its arguments ask for it. Parsing
// checks everything that can be checked without the controller, so a run
// that would fail on its input never touches it.
enum class CliCommand { None, Info, Frame, TestLines, Set, ParamsExport, ParamsLoad, Update,
                        History, List };
enum class FrameKind { Raw, Threshold };
enum class Setting { Touch, Filter, Threshold, FoilSize };

struct CliRequest {
    CliCommand command = CliCommand::None;
    // --help: the usage of the command, or of the program when none is named.
    bool help = false;
    // --version: the program's name and version, nothing else.
    bool version = false;
    // --no-wait: a controller another program is using is an error at once.
    bool noWait = false;
    // --all: update, test-lines and info on every attached controller at
    // once (AllControllers.h).
    bool all = false;
    bool json = false;       // info, list, history --json
    // update --file --force: an image whose file name does not name the
    // controller's firmware.
    bool force = false;
    FrameKind frame = FrameKind::Raw;
    Setting setting = Setting::Touch;
    int value = 0;           // touch 0 or 1, filter, threshold or foil size
    char layout = 0;         // foil layout for set size: 'B' base or 'S' side
    // frame, test-lines --png FILE: the frame also as the window's Export
    // draws it.
    std::string png;
    std::string file;        // params FILE, update --file IMAGE (empty: the server)
    // --device PATH|ID: the controller the command is for; history --device
    // ID: that controller's entries only.
    std::string device;
    // history --since TIME: entries from then on (seconds, UTC; 0: all);
    // --limit N: the newest N of them (0: all).
    long long since = 0;
    // Whether --since was given: 1970-01-01 is 0 and earlier days below it.
    bool hasSince = false;
    long long limit = 0;
    // history push [--dry-run]: send the station's new rows to the plant's
    // database (or only tell what would be sent).
    bool push = false;
    bool dryRun = false;
    // history push --new-station: the history file takes a station ID of
    // its own first (a copy of another station's file).
    bool newStation = false;
    // history --server [--station S]: the plant's rows instead of this
    // station's.
    bool server = false;
    std::string station;
};

struct ParsedArguments {
    CliRequest request;
    std::string error;  // one line naming what was wrong; empty when parsed
    bool ok() const { return error.empty(); }
};

// `arguments` without the program name.
ParsedArguments parseCliArguments(const std::vector<std::string> &arguments);

// The window's limits.
constexpr int kLowestThreshold = 4;
constexpr int kHighestThreshold = 30;
constexpr int kLargestFoilSize = 300;
