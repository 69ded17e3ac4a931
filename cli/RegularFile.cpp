/*
 * Opens a path without blocking and checks with fstat that it is a regular file before anything is
 * read. regularFileProblem runs only that check and closes the descriptor again. readRegularFile
 * reads at most a limit in pieces of kPiece bytes and calls the stop callback before each piece.
 * It returns the bytes read together with a size for the whole file. Every error is a text line
 * that starts with the quoted path.
 */
#include "cli/RegularFile.h"

#include "cli/Quoted.h"

#include <cerrno>
#include <algorithm>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t kPiece = 16384;

std::string systemError() { return std::strerror(errno); }

// O_NONBLOCK: opening a FIFO without a writer, or a terminal, returns at
// once instead of waiting; fstat then tells what was opened.
int openRegular(const std::string &path, struct stat &info, std::string &error)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        error = quoted(path) + ": cannot be read: " + systemError();
        return -1;
    }
    if (::fstat(fd, &info) != 0) {
        error = quoted(path) + ": cannot be read: " + systemError();
        ::close(fd);
        return -1;
    }
    if (!S_ISREG(info.st_mode)) {
        error = quoted(path) + (S_ISDIR(info.st_mode) ? ": is a folder, not a file"
                                                      : ": is not a regular file");
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

std::string regularFileProblem(const std::string &path)
{
    struct stat info {};
    std::string error;
    const int fd = openRegular(path, info, error);
    if (fd >= 0)
        ::close(fd);
    return error;
}

RegularFile readRegularFile(const std::string &path, std::size_t limit,
                            const std::function<bool()> &stop)
{
    RegularFile file;
    struct stat info {};
    const int fd = openRegular(path, info, file.error);
    if (fd < 0)
        return file;
    file.size = static_cast<std::uintmax_t>(info.st_size);
    // The buffer is sized to the limit up front and trimmed afterwards; a limit of 40000 is read
    // as pieces of 16384, 16384 and 7232.
    file.bytes.resize(limit);
    std::size_t have = 0;
    while (have < limit) {
        if (stop && stop()) {
            file.error = quoted(path) + ": reading stopped";
            break;
        }
        const ssize_t got = ::read(fd, file.bytes.data() + have, std::min(kPiece, limit - have));
        // A read cut short by a signal is retried without counting anything; reading ends on a
        // signal only if stop reports it.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            file.error = quoted(path) + ": cannot be read: " + systemError();
            break;
        }
        // A read of zero bytes is the end of the file.
        if (got == 0)
            break;
        have += static_cast<std::size_t>(got);
    }
    ::close(fd);
    // The buffer is trimmed to the bytes actually read, also when an error or stop ended the loop
    // early.
    file.bytes.resize(have);
    // A file that grew or shrank since fstat: what was read counts below
    // the limit, the larger size above it.
    if (have < limit || file.size < have)
        file.size = have;
    return file;
}
