#pragma once

#include "cli/CliContext.h"
#include "cli/CliRequest.h"

#include <array>
#include <string>

// set touch|filter|threshold|size: the settings actions of the window.
int runSet(const CliRequest &request, const CliContext &context);

// params export FILE / params load FILE: the edge enhancement parameters.
int runParamsExport(const CliRequest &request, const CliContext &context);
int runParamsLoad(const CliRequest &request, const CliContext &context);

// A parameter file as `params load` takes it: all five values there and
// each accepted by the parameters' own check, in the order of
// edgeParameterNames. `error` names the first thing wrong.
struct ParameterFile {
    std::array<std::string, 5> values;
    std::string error;
};
ParameterFile readParameterFile(const std::string &path);
