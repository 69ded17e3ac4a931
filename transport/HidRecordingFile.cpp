#include "transport/HidRecording.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hidrec {

namespace {

constexpr std::size_t kPiece = 65536;

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

} // namespace

bool loadRecording(const std::string &path, Recording &out, std::string &error, const Limits &limits)
{
    error.clear();
    // O_NONBLOCK: a FIFO without a writer or a terminal returns at once
    // instead of holding the program in open() where no signal reaches it;
    // fstat then tells what was opened.
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat info {};
    // A socket cannot be opened at all (nor a FIFO without a writer on
    // some systems): the system's ENXIO would only puzzle the user.
    if (file.get() < 0 && errno == ENXIO) {
        error = "is not a regular file (a device, a FIFO or a socket)";
        return false;
    }
    if (file.get() < 0 || ::fstat(file.get(), &info) != 0) {
        error = std::string("cannot be read: ") + std::strerror(errno);
        return false;
    }
    if (S_ISDIR(info.st_mode)) {
        error = "is a folder, not a file";
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        error = "is not a regular file (a device, a FIFO or a socket)";
        return false;
    }
    // Line by line as the pieces arrive: memory grows with the entries
    // read, never with a line longer than any the recorder writes.
    RecordingReader reader(out, limits);
    std::string line;
    std::string piece(kPiece, '\0');
    for (;;) {
        const ssize_t got = ::read(file.get(), piece.data(), piece.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            error = std::string("cannot be read: ") + std::strerror(errno);
            return false;
        }
        if (got == 0)
            break;
        std::size_t start = 0;
        const auto size = static_cast<std::size_t>(got);
        while (start < size) {
            const void *found = std::memchr(piece.data() + start, '\n', size - start);
            const std::size_t end =
                found ? static_cast<std::size_t>(static_cast<const char *>(found) - piece.data()) : size;
            line.append(piece, start, end - start);
            // One more for a Windows line end's '\r'.
            if (line.size() > reader.lineLimit() + 1) {
                error = reader.tooLong();
                return false;
            }
            if (!found)
                break;
            if (!reader.line(std::move(line), true, error))
                return false;
            line.clear();
            start = end + 1;
        }
    }
    if (!line.empty() && !reader.line(std::move(line), false, error))
        return false;
    return reader.finish(error);
}

} // namespace hidrec
