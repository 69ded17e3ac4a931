#include "app/MainWindowFactory.h"
#include "app/ProgramEntry.h"

int main(int argc, char **argv) { return runProgram(argc, argv, &createMainWindow); }
