#include "app/MainWindowFactory.h"
#include "app/ProgramEntry.h"

// CTRL_GUARD_NAME comes from the program's CMake entry: the real programs
// share one guard, the simulated twins another.
int main(int argc, char **argv) { return runProgram(argc, argv, &createMainWindow, CTRL_GUARD_NAME); }
