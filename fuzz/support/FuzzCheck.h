#pragma once

#include <cstdio>
#include <cstdlib>

// A promise the code under test makes to its callers. A broken one stops
// the run like a crash, so libFuzzer keeps the input that broke it.
inline void fuzzCheck(bool holds, const char *promise)
{
    if (holds)
        return;
    std::fprintf(stderr, "broken promise: %s\n", promise);
    std::abort();
}
