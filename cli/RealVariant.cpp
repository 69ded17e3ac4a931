/*
 * Supplies an afterCommand with an empty body, so nothing runs between the command and the exit.
 */
#include "cli/ProgramVariant.h"

void afterCommand() {}
