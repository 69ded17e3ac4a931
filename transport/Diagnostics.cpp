#include "transport/Diagnostics.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <vector>

namespace {
std::mutex &sinkMutex()
{
    static std::mutex m;
    return m;
}
DiagSink &sink()
{
    static DiagSink s;
    return s;
}
} // namespace

void setDiagSink(DiagSink s)
{
    std::lock_guard<std::mutex> lock(sinkMutex());
    sink() = std::move(s);
}

DiagSink diagSinkInUse()
{
    std::lock_guard<std::mutex> lock(sinkMutex());
    return sink();
}

void diag(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int needed = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (needed < 0) {
        va_end(args);
        return;
    }
    std::vector<char> text(static_cast<std::size_t>(needed) + 1);
    std::vsnprintf(text.data(), text.size(), format, args);
    va_end(args);

    // The update thread and the GUI thread both print; one lock keeps each
    // line whole even where the C library would split a long write.
    std::lock_guard<std::mutex> lock(sinkMutex());
    if (sink()) {
        sink()(std::string(text.data(), static_cast<std::size_t>(needed)));
        return;
    }
    std::fwrite(text.data(), 1, static_cast<std::size_t>(needed), stdout);
    std::fflush(stdout);
}
