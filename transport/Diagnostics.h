#pragma once

#include <functional>
#include <string>

// Diagnostic lines go to standard output, printf-style, without prefix.
// Each call is formatted first and written in one piece, then flushed, so a
// redirected output shows every line at once and none is lost at exit.
void diag(const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// Tests capture the lines here; an empty function restores standard output.
using DiagSink = std::function<void(const std::string &)>;
void setDiagSink(DiagSink sink);
// The sink now in use (empty: standard output), to put back after a while
// in which another took the lines.
DiagSink diagSinkInUse();
