/*
 * Builds the --help text. cliUsage picks a command's text by its CliCommand, and commandUsage
 * wraps it between a usage line with the given synopsis and the shared paragraphs on --no-wait,
 * --device and the exit status. None, the value a bare --help leaves, falls to programUsage: the
 * full command list with every option paragraph. The shared paragraphs are character arrays, so
 * each is written once and reads the same in every usage that includes it.
 */
#include "cli/CliUsage.h"

namespace {

// Appended, after a blank line, at the end of the program's usage and of each command's. The
// numbers are plain text, while the statuses returned come from the ExitStatus.h constants, so a
// change to one must be made in the other.
const char kExitStatus[] =
    "Exit status: 0 success; 1 the broken-line test found lines that did not respond;\n"
    "2 bad usage or input, or several controllers and no --device (nothing was written to\n"
    "the controller); 3 no controller found, or none with the --device path or ID;\n"
    "4 a command failed on the controller or the server, the controller was busy, or a\n"
    "signal (Ctrl-C, SIGTERM) ended the command at its next transfer.\n";

// This and kDevice stand in every usage, since both are program-wide options in the CliOptions
// table.
const char kWaiting[] =
    "  --no-wait  when another program is using the controller, end at once (status 4)\n"
    "             instead of waiting for it\n";

const char kDevice[] =
    "  --device PATH|ID  the controller to use when several are attached: a path or\n"
    "             an ID that list shows. Without it, several controllers are status 2\n"
    "             (their list on standard error) and one is simply used.\n";

// Only programUsage includes this paragraph on its own. Of the command texts, test-lines and
// update append it themselves, and info words its own --all lines.
const char kAll[] =
    "  --all      every attached controller at once, each under its own lock: progress\n"
    "             lines start with the controller's ID, and the run ends with a table,\n"
    "             a line per controller (ID, product, the result or the failure); the\n"
    "             status is the worst of them\n";

// Adjacent literals are joined at compile time. The first + works because program is a
// std::string, and each later + adds to a std::string, so the char arrays can be added directly.
std::string programUsage(const std::string &program)
{
    // The descriptions line up in one column, and a synopsis too long for it puts its description
    // on the next line.
    return "Usage: " + program + " [--no-wait] [--device PATH|ID] COMMAND [ARGUMENTS]\n"
           "The touch controller from scripts: what the window does, one command a run.\n"
           "\n"
           "Commands:\n"
           "  info [--json] [--all]         firmware, electrodes, ID and settings\n"
           "  frame raw|threshold [--png FILE]\n"
           "                                one sensor frame as CSV, a line per RX electrode\n"
           "  test-lines [--json] [--png FILE] [--all]\n"
           "                                the broken-line test of the Raw Graph's \"Test TP\"\n"
           "  set touch on|off              touch reporting\n"
           "  set filter 1|2                noise filter\n"
           "  set threshold N               touch threshold, 4..30\n"
           "  set size N --layout base|side foil size 0..300 and layout\n"
           "  params export FILE            the edge enhancement parameters into FILE\n"
           "  params load FILE              FILE's edge enhancement parameters into the controller\n"
           "  update [--json] [--file IMAGE [--force]] [--all]\n"
           "                                program firmware from the firmware server or IMAGE\n"
           "  history [--json] [--device ID] the updates and line tests of this station\n"
           "  history push [--dry-run]      send them to the plant's database\n"
           "  history --server [--json] [--device ID] [--station S] [--since TIME]\n"
           "                                every station's, from the plant's database\n"
           "  list [--json]                 the attached controllers: path, USB identity, mode,\n"
           "                                product and ID\n"
           "\n"
           "Options:\n"
           + kWaiting + kDevice + kAll
           + "  --help     this text; after a command, that command's\n"
             "  --version  the program's version\n"
             "  --record FILE        write every exchange with the controller into FILE\n"
             "  --replay FILE        answer from a recording instead of the controller\n"
             "  --replay-speed N     keep the recording's pauses, N times as fast\n"
             "\n"
           + kExitStatus;
}

// The frame shared by every command text. The text needs no trailing newline, since one is added
// before the option paragraphs; kAll is not included.
std::string commandUsage(const std::string &program, const std::string &synopsis,
                         const std::string &text)
{
    // Example: for info the first line reads Usage: PROGRAM [--no-wait] [--device PATH|ID] info
    // [--json] [--all].
    return "Usage: " + program + " [--no-wait] [--device PATH|ID] " + synopsis + "\n" + text + "\n"
           + kWaiting + kDevice + "\n" + kExitStatus;
}

} // namespace

// Returns the whole text with its newlines; runCli writes it to the output stream as it is.
std::string cliUsage(const std::string &program, CliCommand command)
{
    switch (command) {
    case CliCommand::Info:
        // Info's text words its --all lines itself instead of appending kAll, adding how --json
        // combines with it.
        return commandUsage(
            program, "info [--json] [--all]",
            "Reads the controller's status, version and ID and prints them a line each.\n"
            "  --json     one JSON object instead, with the keys product, firmware,\n"
            "             touch_points, tx, rx, id, report_rate, uart, touch_enabled, filter,\n"
            "             threshold, foil_size, layout and mode (\"application\", or \"loader\"\n"
            "             when the controller waits for firmware: then only mode and product)\n"
            "  --all      every controller's lines, each starting with its ID; with --json\n"
            "             an array of the objects, each with its \"path\" (a controller that\n"
            "             failed: path, id, status and error)");
    // Frame's text ends without a newline, which commandUsage supplies.
    case CliCommand::Frame:
        return commandUsage(
            program, "frame raw|threshold [--png FILE]",
            "Reads one frame and prints it as CSV: a line per RX electrode, a value per TX\n"
            "electrode. raw: the raw sensor bytes, 0..255. threshold: the signed threshold\n"
            "counts of the electrode crossings (the values the Graph view draws).\n"
            "  --png FILE  the frame also as the picture the window's Save writes: the\n"
            "             800 x 600 grid, a grey cell per crossing, a red dot per touch");
    // std::string(kAll) is needed because the text before it is a string literal, and a literal
    // plus a char array is two pointers, which cannot be added. This text ends with a newline, so
    // commandUsage's own newline leaves a blank line before the option paragraphs.
    case CliCommand::TestLines:
        return commandUsage(
            program, "test-lines [--json] [--png FILE] [--all]",
            "Runs the broken-line test as the Raw Graph's \"Test TP\" does: switches the\n"
            "controller's test drive twice, reads a test frame after each switch, and\n"
            "prints a line for every electrode that did not respond (or that all respond).\n"
            "Status 1 when any line did not respond.\n"
            "  --json     one JSON object instead, with the keys command, verdict (\"passed\",\n"
            "             \"lines silent\" or how the test failed), silent_tx and silent_rx\n"
            "             (electrode numbers from 0; null without a verdict), id, product,\n"
            "             firmware, time (UTC), status (the exit status) and error (the\n"
            "             failure line, or null)\n"
            "  --png FILE  the test's difference picture, each silent line framed in red\n"
            + std::string(kAll)
            + "             With --json: one JSON array of the controllers' objects, each\n"
              "             with its \"path\".\n");
    // The limits quoted here are the numbers parseSetValue checks, kLowestThreshold,
    // kHighestThreshold and kLargestFoilSize, so changing one means changing this text.
    case CliCommand::Set:
        return commandUsage(
            program, "set touch on|off | filter 1|2 | threshold N | size N --layout base|side",
            "Changes one setting as the window's controls do, within the window's limits:\n"
            "threshold 4..30, foil size 0..300 (digits only). A foil size and layout the\n"
            "controller already has are not sent again.");
    // Both params actions share one text: parseCliArguments sets ParamsExport for params, and
    // --help returns before the action word is read.
    case CliCommand::ParamsExport:
    case CliCommand::ParamsLoad:
        return commandUsage(
            program, "params export FILE | params load FILE",
            "The five edge enhancement parameters (EDGE_ENHANCE_ENABLE, _LEFT, _RIGHT, _TOP,\n"
            "_BOTTOM), as the parameters dialog's Export and Load + DownLoad handle them.\n"
            "export: writes the controller's values to FILE, NAME = value lines.\n"
            "load: reads FILE (KEY=VALUE lines, as kvctrl.conf), checks all five values\n"
            "(enable 0 or 1, the edges 0..100) and sends them. Both print the five values.");
    // As in test-lines, kAll is wrapped in std::string to join the literal before it.
    case CliCommand::Update:
        return commandUsage(
            program, "update [--json] [--file IMAGE [--force]] [--all]",
            "Programs new firmware, with progress on standard error, and prints\n"
            "\"firmware OLD -> NEW\" with the versions read before and after.\n"
            "Without --file: asks the firmware server named in kvctrl.conf for the\n"
            "product's newest firmware, as the window does; the same version is left alone.\n"
            "  --file IMAGE  a binary image file instead: the image's bytes with their\n"
            "                32-byte trailer, checked as the server's images are before\n"
            "                anything is sent. Its file name must name the controller's\n"
            "                firmware (KVBR2-1.6.bin for a KVBR2: the name the firmware\n"
            "                server is asked about, followed by no letter, digit or \"_\");\n"
            "                the status is read to learn it, and a name that does not fit\n"
            "                is refused (status 2) before anything is written. The loader's\n"
            "                product is read as the window reads it (\"Product error . \"\n"
            "                when it does not tell it) and must fit the name too.\n"
            "  --force       programs an IMAGE whatever its file name says\n"
            "  --json        one JSON object instead, with the keys command, outcome\n"
            "                (\"updated\", \"up to date\", \"failed\", \"refused\",\n"
            "                \"programmed, not back\"), id, product, before, after (null\n"
            "                unless the controller came back with it), time, status and error\n"
            "A signal waits for the programming's end.\n"
            + std::string(kAll));
    // The synopsis's later lines are indented by the seven characters of "Usage: ", so they start
    // under the program name.
    case CliCommand::History:
        return commandUsage(
            program,
            "history [--json] [--device ID] [--since TIME] [--limit N] |\n"
            "       history push [--dry-run] [--new-station] |\n"
            "       history --server [--json] [--device ID] [--station S] [--since TIME]",
            "Prints the history of this station, oldest first: every firmware update and\n"
            "broken-line test of the window and of this program, with time, program,\n"
            "controller ID, product, firmware before and after, outcome with status and\n"
            "detail, and the lines that did not respond. The file is\n"
            "$XDG_STATE_HOME/ctrltool/history.sqlite (~/.local/state/ctrltool/ without\n"
            "XDG_STATE_HOME), or HISTORY_FILE in kvctrl.conf.\n"
            "  --json       a JSON array of objects instead, with the keys row (the\n"
            "               entry's row number), time, program, action, id (the\n"
            "               controller's), product, firmware_before, firmware_after,\n"
            "               outcome, status, detail and silent_lines\n"
            "  --device ID  only the entries of the controller with this ID (here it\n"
            "               picks no controller: history touches none)\n"
            "  --since TIME only the entries from TIME on, UTC: 2026-12-17 or\n"
            "               2026-12-17T09:30:00Z\n"
            "  --limit N    only the newest N entries, still oldest first\n"
            "push: sends the rows the plant's PostgreSQL database has not acknowledged yet\n"
            "to HISTORY_SERVER (a libpq connection string, from the environment or\n"
            "kvctrl.conf; the password only in ~/.pgpass or PGPASSFILE), keyed by this\n"
            "station's ID and the row's number. A server that does not answer within 5 s\n"
            "leaves them for the next push (status 4).\n"
            "  --dry-run    tells the server, the station's ID and the rows to send; sends\n"
            "               nothing\n"
            "  --new-station gives the history file a station ID of its own first and\n"
            "               sends all its rows under it: for a file copied from another\n"
            "               station, which the push refuses (status 4)\n"
            "--server: the rows of every station from that database, oldest first, in the\n"
            "same forms with the station in front (JSON: the key station added).\n"
            "  --station S  only that station's rows\n"
            "  --since TIME only rows from TIME on, as above");
    case CliCommand::List:
        return commandUsage(
            program, "list [--json]",
            "Prints every attached controller, one a line: its path, USB identity\n"
            "(vendor:product), mode (application or loader), product and ID. Each is\n"
            "asked under its own lock; one that another program is using is not\n"
            "disturbed and shows \"busy\" instead of product and ID, and \"-\" stands\n"
            "for what a controller did not tell (a loader has no ID).\n"
            "  --json     a JSON array of objects instead, with the keys path, usb, mode,\n"
            "             product, id (null when not told) and busy");
    // None leaves the switch for the program's usage below, as would any value the switch does not
    // name.
    case CliCommand::None:
        break;
    }
    return programUsage(program);
}
