#include "fuzz/support/InputFile.h"

#include <cstdio>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

namespace {
[[noreturn]] void stop(const char *what)
{
    std::perror(what);
    std::abort();
}
} // namespace

InputFile::InputFile()
{
    fd_ = memfd_create("ctrl-fuzz-input", 0);
    if (fd_ < 0)
        stop("ctrl-fuzz: in-memory input file");
    path_ = "/proc/self/fd/" + std::to_string(fd_);
}

InputFile::~InputFile() { ::close(fd_); }

const std::string &InputFile::write(const std::uint8_t *data, std::size_t size)
{
    // A write that came up short would fuzz some other input than the one
    // libFuzzer reports, so it stops the run instead.
    if (ftruncate(fd_, 0) != 0 || pwrite(fd_, data, size, 0) != static_cast<ssize_t>(size))
        stop("ctrl-fuzz: writing the input file");
    return path_;
}
