#pragma once

#include "sim/SimConfig.h"

#include <string>
#include <vector>

// One seed of a reply fuzz target: the commands of ReplyCommands.h, by
// name, run against a simulated controller built from `device`.
struct ReplySeed {
    std::string file;
    SimConfig device;
    std::vector<std::string> commands;
};

// The program variant's seeds. Each variant's seed file defines it.
std::vector<ReplySeed> replySeeds();
