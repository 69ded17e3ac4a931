#pragma once

#include <functional>
#include <string>

// The options every program takes to record its controller traffic or to
// replay a recording in place of the controller:
//   --record FILE         every exchange with the controller into FILE
//   --replay FILE         answers from FILE; no controller is touched
//   --replay-speed N      keep the recorded pauses, N times as fast (1: as
//                         recorded; 0.01 to 1000); without it a replay runs
//                         at full speed
// Taken out of the arguments before the program reads them, so the rest
// of the program never sees them.
struct BackendChoice {
    std::string recordPath;
    std::string replayPath;
    double replaySpeed = 0;
    std::string error;  // what was wrong with the options; empty when fine
};

// Removes the options from argv (argc shrinks; the rest keeps its order).
// Stops at "--", which the command-line program uses to end its options.
BackendChoice takeBackendChoice(int &argc, char **argv);

// Puts the choice in place for the rest of the run. `program` names the
// program in a recording's header. False with the reason in `error` (a
// recording that cannot be written, a replay that cannot be read).
bool applyBackendChoice(const BackendChoice &choice, const std::string &program, std::string &error);

// Both steps for a program's main(): false, with "program: reason" on the
// error output, when the program should end (status 2) before it starts.
bool setUpBackendFromArguments(int &argc, char **argv);

// Whether this run answers from a recording: nothing it does touched a
// controller, so nothing of it belongs in the station's history.
bool replayChosen();
// Whether this run records its exchanges into a file.
bool recordingChosen();

// A run that records: `reporter` hears once, when the first line could not
// be written (a full disk); without one the diagnostic output does.
void setRecordingFailureReporter(std::function<void(const std::string &)> reporter);
// At the program's end: closes the recording and says whether every line
// of it reached the file. True when nothing was recorded.
bool finishRecording(std::string &problem);

// At the program's end: false when the replay did not follow the recording
// to its end (it ended on a call that differed, or the program stopped
// short of the last entry, which is said now).
bool replayFollowedToItsEnd();

// A signal asked this run to stop: a recording notes it where it came, and
// a replay of that recording hands the signal to `raise` at that point.
void noteStopInRecording(int signal);
void setReplayStopRaiser(std::function<void(int signal)> raise);

// A replay that keeps the recorded pauses asks `stopAsked` while it waits,
// so a signal ends a long pause as it ends a transfer.
void setReplayStopCheck(std::function<bool()> stopAsked);
