/*
 * Turns the program's arguments into a CliRequest in two passes. splitArguments sorts them into
 * positional words, flags and option values without knowing the command. parseCliArguments then
 * picks the command from the first word, checks every given option against the CliOptions table
 * and hands the remaining words to that command's parser. Each step returns an error line, empty
 * when fine, and parsing stops at the first one, so a request with an error may be only partly
 * filled. Numbers go through readNumber, which caps them while it reads.
 */
#include "cli/CliRequest.h"

#include "cli/CliOptions.h"
#include "cli/Quoted.h"
#include "history/SinceTime.h"

#include <algorithm>
#include <ctime>
#include <cctype>
#include <map>

namespace {

// "params" stands for its two actions until the action word is read; its
// help covers both.
const std::map<std::string, CliCommand> kCommands = {
    {"info", CliCommand::Info},
    {"frame", CliCommand::Frame},
    {"test-lines", CliCommand::TestLines},
    {"set", CliCommand::Set},
    {"params", CliCommand::ParamsExport},
    {"update", CliCommand::Update},
    {"history", CliCommand::History},
    {"list", CliCommand::List},
};

// The first pass's result: flags are set by name, and value options are stored by name, the last
// one given winning. `given` is kept so that each option can be checked against the command once
// the command is known.
struct Arguments {
    std::vector<std::string> words;            // the positional arguments
    std::map<std::string, std::string> values; // --file, --layout
    bool json = false;
    bool help = false;
    bool version = false;
    bool noWait = false;
    bool force = false;
    bool all = false;
    bool dryRun = false;
    bool newStation = false;
    bool server = false;
    std::vector<std::string> given;            // every option's name, in order
};

// A value option takes its value after = or from the next argument; a name that is neither a flag
// nor one of these is an unknown option.
bool takesValue(const std::string &option)
{
    return option == "--file" || option == "--layout" || option == "--device" || option == "--since"
           || option == "--limit" || option == "--station" || option == "--png";
}

// Options may stand anywhere among the words; "--" ends them, for a file whose
// name starts with a dash.
std::string splitArguments(const std::vector<std::string> &arguments, Arguments &out)
{
    bool optionsEnded = false;
    // Example: set size 40 --layout=side gives the words set, size and 40, and side under
    // --layout. In set threshold -5, the -5 stays a word for the setting's own check, and a lone -
    // is a word too.
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string &argument = arguments[i];
        // "-5" is a value (out of range), not an option.
        const bool option = argument.size() >= 2 && argument[0] == '-'
                            && std::isdigit(static_cast<unsigned char>(argument[1])) == 0;
        if (optionsEnded || !option) {
            out.words.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        // Without =, equals is npos and substr takes the whole argument as the name. A flag
        // written with =, such as --json=1, fails its flag branch and is no value option, so it is
        // refused as an unknown option; only --help and -h are taken even with a value after =.
        const std::size_t equals = argument.find('=');
        const std::string name = argument.substr(0, equals);
        // Recorded before the option is judged, so parseCliArguments can test each name against
        // the command's table; -h is stored as --help, the name the table holds.
        out.given.push_back(name == "-h" ? "--help" : name);
        if (name == "--help" || name == "-h") {
            out.help = true;
        } else if (name == "--version" && equals == std::string::npos) {
            out.version = true;
        } else if (name == "--json" && equals == std::string::npos) {
            out.json = true;
        } else if (name == "--no-wait" && equals == std::string::npos) {
            out.noWait = true;
        } else if (name == "--force" && equals == std::string::npos) {
            out.force = true;
        } else if (name == "--all" && equals == std::string::npos) {
            out.all = true;
        } else if (name == "--dry-run" && equals == std::string::npos) {
            out.dryRun = true;
        } else if (name == "--new-station" && equals == std::string::npos) {
            out.newStation = true;
        } else if (name == "--server" && equals == std::string::npos) {
            out.server = true;
        } else if (takesValue(name)) {
            std::string value;
            if (equals != std::string::npos) {
                value = argument.substr(equals + 1);
            } else if (i + 1 < arguments.size()) {
                // The next argument is taken as the value whatever it looks like, so --file --json
                // names a file called --json.
                value = arguments[++i];
            } else {
                return name + " needs a value";
            }
            // This also catches --file= and an empty next argument.
            if (value.empty())
                return name + " needs a value";
            out.values[name] = value;
        } else {
            return "unknown option " + quoted(argument);
        }
    }
    return {};
}

// readNumber's outcome; callers word a non-number and an out-of-range number differently.
enum class Number { Valid, NotANumber, TooLarge };

// Decimal digits only, no sign and no spaces, as the window takes a foil
// size. The value is capped while reading, so any number of digits is
// judged without overflow.
Number readNumber(const std::string &text, int highest, int &value)
{
    // An empty string is NotANumber, and so is any sign, space or dot, "-5" among them.
    if (text.empty() || !std::all_of(text.begin(), text.end(),
                                     [](unsigned char c) { return std::isdigit(c) != 0; }))
        return Number::NotANumber;
    // Example with highest 30: for "31", after the 3 the digit 1 gives (30-1)/10 = 2, and since 3
    // > 2 the result is TooLarge. For "30", the 0 gives 3, and 3 > 3 fails, so 30 is Valid.
    // `value` is written only on Valid.
    int number = 0;
    for (const char c : text) {
        const int digit = c - '0';
        // Judged before the step is taken too, so the step itself never
        // overflows, however many digits there are.
        if (number > (highest - digit) / 10)
            return Number::TooLarge;
        number = number * 10 + digit;
        if (number > highest)
            return Number::TooLarge;
    }
    value = number;
    return Number::Valid;
}

// Used on --layout's value, so BASE and Side are taken as base and side.
std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}


// The words after the command, checked for the command. Empty when fine.
std::string noArguments(const std::string &command, const std::vector<std::string> &words)
{
    // Only the first extra word is named in the error.
    return words.empty() ? std::string() : command + ": unexpected argument " + quoted(words[0]);
}

std::string parseFrame(const std::vector<std::string> &words, CliRequest &request)
{
    if (words.empty())
        return "frame: which frame? raw or threshold";
    if (words[0] == "raw")
        request.frame = FrameKind::Raw;
    else if (words[0] == "threshold")
        request.frame = FrameKind::Threshold;
    else
        return "frame: unknown frame " + quoted(words[0]) + " (raw or threshold)";
    return words.size() > 1 ? "frame: unexpected argument " + quoted(words[1]) : std::string();
}

// `setting` is set before the value is checked. The text is empty only when the setting name is
// unknown, because parseSet returns earlier for a known name without a value; that case reaches
// the last return.
std::string parseSetValue(const std::string &what, const std::string &text, CliRequest &request)
{
    const std::string prefix = "set " + what + ": ";
    if (what == "touch") {
        request.setting = Setting::Touch;
        if (text != "on" && text != "off")
            return prefix + quoted(text) + " is not on or off";
        request.value = text == "on" ? 1 : 0;
        return {};
    }
    if (what == "filter") {
        request.setting = Setting::Filter;
        if (text != "1" && text != "2")
            return prefix + quoted(text) + " is not a filter (1 or 2)";
        // The text is exactly "1" or "2" here, so its first character minus '0' is 1 or 2.
        request.value = text[0] - '0';
        return {};
    }
    if (what == "threshold") {
        request.setting = Setting::Threshold;
        const Number number = readNumber(text, kHighestThreshold, request.value);
        if (number == Number::NotANumber)
            return prefix + quoted(text) + " is not a number";
        // Threshold example: "3" reads as Valid 3 and fails the lower bound 4, while "31" is
        // TooLarge. Both give the out-of-range line, and "3x" gives the not-a-number line.
        if (number == Number::TooLarge || request.value < kLowestThreshold)
            return prefix + text + " is out of range " + std::to_string(kLowestThreshold) + ".."
                   + std::to_string(kHighestThreshold);
        return {};
    }
    if (what == "size") {
        request.setting = Setting::FoilSize;
        const Number number = readNumber(text, kLargestFoilSize, request.value);
        if (number == Number::NotANumber)
            return prefix + quoted(text) + " is not a foil size (digits only)";
        // Foil size has no lower check, since readNumber accepts no sign and so never yields less
        // than 0; "301" exceeds the bound.
        if (number == Number::TooLarge)
            return prefix + text + " exceeds the supported range 0.."
                   + std::to_string(kLargestFoilSize);
        return {};
    }
    return "set: unknown setting " + quoted(what) + " (touch, filter, threshold or size)";
}

std::string parseSet(const std::vector<std::string> &words, const Arguments &arguments,
                     CliRequest &request)
{
    if (words.empty())
        return "set: what? touch, filter, threshold or size";
    const std::string &what = words[0];
    // A known setting without its value is named here; an unknown one without a value goes on with
    // empty text and gets the unknown-setting line.
    if (words.size() < 2 && (what == "touch" || what == "filter" || what == "threshold"
                             || what == "size"))
        return "set " + what + ": the value is missing";
    const std::string error = parseSetValue(what, words.size() > 1 ? words[1] : std::string(),
                                            request);
    if (!error.empty())
        return error;
    if (words.size() > 2)
        return "set " + what + ": unexpected argument " + quoted(words[2]);

    const auto layout = arguments.values.find("--layout");
    // --layout is judged after the value: set threshold 10 --layout base is refused for the
    // layout, while set size requires it.
    if (request.setting != Setting::FoilSize) {
        if (layout != arguments.values.end())
            return "set " + what + ": --layout goes with set size only";
        return {};
    }
    if (layout == arguments.values.end())
        return "set size: --layout base or side is required";
    const std::string name = lower(layout->second);
    if (name == "base")
        request.layout = 'B';
    else if (name == "side")
        request.layout = 'S';
    else
        return "set size: unknown layout " + quoted(layout->second) + " (base or side)";
    return {};
}

std::string parseParams(const std::vector<std::string> &words, CliRequest &request)
{
    if (words.empty())
        return "params: export FILE or load FILE";
    // `command` still holds ParamsExport from kCommands until the action word settles it here.
    if (words[0] == "export")
        request.command = CliCommand::ParamsExport;
    else if (words[0] == "load")
        request.command = CliCommand::ParamsLoad;
    else
        return "params: unknown action " + quoted(words[0]) + " (export or load)";
    // An empty file name, given as an empty argument, counts as missing.
    if (words.size() < 2 || words[1].empty())
        return "params " + words[0] + ": the file name is missing";
    if (words.size() > 2)
        return "params " + words[0] + ": unexpected argument " + quoted(words[2]);
    request.file = words[1];
    return {};
}

// history push [--dry-run] | history [--server [--station S] [--since TIME]]
std::string parseHistory(const std::vector<std::string> &words, const Arguments &arguments,
                         CliRequest &request)
{
    // Any first word other than push is no action: it falls to the listing branch and is refused
    // there as an unexpected argument.
    const bool push = !words.empty() && words[0] == "push";
    if (push) {
        if (words.size() > 1)
            return "history push: unexpected argument " + quoted(words[1]);
        // push reads no value options and neither --json nor --server. Each is refused as if the
        // command did not know it, though the table lets them through for history.
        for (const char *option : {"--device", "--since", "--station", "--limit"})
            if (arguments.values.count(option))
                return std::string("history push: unknown option '") + option + "'";
        if (arguments.json || arguments.server)
            return std::string("history push: unknown option '")
                   + (arguments.json ? "--json" : "--server") + "'";
        if (arguments.newStation && arguments.dryRun)
            return "history push: --new-station goes without --dry-run";
        request.push = true;
        request.dryRun = arguments.dryRun;
        request.newStation = arguments.newStation;
        return {};
    }
    if (arguments.dryRun || arguments.newStation)
        return std::string("history: ") + (arguments.dryRun ? "--dry-run" : "--new-station")
               + " goes with history push only";
    if (!words.empty())
        return "history: unexpected argument " + quoted(words[0]);
    // --station belongs only to the server's listing and --limit only to the station's own.
    if (arguments.values.count("--station") && !arguments.server)
        return "history: --station goes with --server";
    if (arguments.values.count("--limit") && arguments.server)
        return "history: --limit goes without --server";
    request.server = arguments.server;
    if (arguments.values.count("--station"))
        request.station = arguments.values.at("--station");
    if (const auto since = arguments.values.find("--since"); since != arguments.values.end()) {
        std::int64_t seconds = 0;
        if (!parseSinceTime(since->second, seconds))
            return "history: --since " + quoted(since->second)
                   + " is not a UTC time such as 2026-12-17 or 2026-12-17T09:30:00Z";
        request.since = seconds;
        request.hasSince = true;
    }
    if (const auto limit = arguments.values.find("--limit"); limit != arguments.values.end()) {
        int value = 0;
        // The cap of 1000000000 makes a longer string TooLarge rather than an overflow; 0 passes
        // readNumber and is refused here.
        if (readNumber(limit->second, 1000000000, value) != Number::Valid || value == 0)
            return "history: --limit " + quoted(limit->second) + " is not a number from 1 to 1000000000";
        request.limit = value;
    }
    return {};
}

} // namespace

ParsedArguments parseCliArguments(const std::vector<std::string> &arguments)
{
    ParsedArguments parsed;
    CliRequest &request = parsed.request;
    Arguments split;
    parsed.error = splitArguments(arguments, split);
    if (!parsed.ok())
        return parsed;
    request.help = split.help;
    request.version = split.version;
    request.noWait = split.noWait;
    // Whatever else stands beside it, a script asking for the version gets
    // the version and nothing is sent.
    if (request.version)
        return parsed;

    // --help with no command leaves `command` None, which cliUsage answers with the program's
    // whole usage.
    if (split.words.empty()) {
        if (!request.help)
            parsed.error = "no command given (--help lists them)";
        return parsed;
    }
    const std::string name = split.words[0];
    const auto command = kCommands.find(name);
    if (command == kCommands.end()) {
        parsed.error = "unknown command " + quoted(name) + " (--help lists the commands)";
        return parsed;
    }
    request.command = command->second;

    // Checked before the table, so info --force gets this line rather than the unknown-option
    // line.
    if (split.force && (request.command != CliCommand::Update || !split.values.count("--file"))) {
        parsed.error = name + ": --force goes with update --file only";
        return parsed;
    }
    // The words after the command are not judged before this, so set --bogus fails on the option,
    // not on the missing setting. `given` holds --help too, which every command takes.
    for (const std::string &option : split.given) {
        if (!commandTakes(name, option)) {
            parsed.error = name + ": unknown option " + quoted(option);
            return parsed;
        }
    }
    if (split.all && split.values.count("--device")) {
        parsed.error = name + ": --all and --device exclude each other";
        return parsed;
    }
    // Every controller's run would write the one file in turn.
    if (split.values.count("--png") && split.all) {
        parsed.error = name + ": --png goes without --all";
        return parsed;
    }
    // Help returns only after the option checks, so an option the command does not take is refused
    // even with --help, while the command's words are never parsed.
    if (request.help)
        return parsed;

    request.json = split.json;
    request.all = split.all;
    if (split.values.count("--device"))
        request.device = split.values.at("--device");
    if (split.values.count("--png"))
        request.png = split.values.at("--png");
    const std::vector<std::string> words(split.words.begin() + 1, split.words.end());
    // Each parser returns an empty string when fine. Update takes --file and --force here; --force
    // was already limited to update --file above.
    switch (request.command) {
    case CliCommand::Info:
    case CliCommand::TestLines:
        parsed.error = noArguments(name, words);
        break;
    case CliCommand::Frame:
        parsed.error = parseFrame(words, request);
        break;
    case CliCommand::Set:
        parsed.error = parseSet(words, split, request);
        break;
    case CliCommand::ParamsExport:
    case CliCommand::ParamsLoad:
        parsed.error = parseParams(words, request);
        break;
    case CliCommand::Update:
        parsed.error = noArguments(name, words);
        if (split.values.count("--file"))
            request.file = split.values.at("--file");
        request.force = split.force;
        break;
    case CliCommand::History:
        parsed.error = parseHistory(words, split, request);
        break;
    case CliCommand::List:
        parsed.error = noArguments(name, words);
        break;
    case CliCommand::None:
        break;
    }
    return parsed;
}
