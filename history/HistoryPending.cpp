#include "history/HistoryPending.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace history_pending {

namespace {

// The side file is the history's own, never a large one; a file past this
// was not written by us and is left as it is.
constexpr std::size_t kMaxPendingBytes = 4 * 1024 * 1024;
constexpr int kFields = 11;

std::string escaped(const std::string &text)
{
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

bool unescaped(const std::string &text, std::string &out)
{
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (++i == text.size())
            return false;
        switch (text[i]) {
        case '\\': out += '\\'; break;
        case 't': out += '\t'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        default: return false;
        }
    }
    return true;
}

// A number as std::to_string writes it: an optional '-', then digits with
// no leading zero, within [low, high]. Anything else is a line the writer
// never wrote, and is passed over rather than taken for a nearby value.
bool number(const std::string &text, long long low, long long high, long long &value)
{
    const bool negative = !text.empty() && text[0] == '-';
    const std::string digits = negative ? text.substr(1) : text;
    if (digits.empty() || digits.size() > 19 || (digits[0] == '0' && (digits.size() > 1 || negative)))
        return false;
    for (const char c : digits)
        if (c < '0' || c > '9')
            return false;
    char *end = nullptr;
    errno = 0;
    value = std::strtoll(text.c_str(), &end, 10);
    return errno == 0 && end == text.c_str() + text.size() && value >= low && value <= high;
}

bool writeAll(int fd, const std::string &text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

constexpr int kNotRegular = -2;

// O_NONBLOCK: a FIFO put in the side file's place would hold open() (or
// the first read) for ever, with the history's write lock held and no
// signal reaching the program; only a regular file is taken.
int openLocked(const std::string &path, int flags)
{
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
    // ENXIO: a FIFO with nobody reading it, or a socket.
    if (fd < 0)
        return errno == ENXIO ? kNotRegular : -1;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return kNotRegular;
    }
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            ::close(fd);
            return -1;
        }
    }
    return fd;
}

} // namespace

std::string pathFor(const std::string &historyPath) { return historyPath + ".pending"; }

std::string lineOf(const HistoryEntry &e)
{
    return std::to_string(e.time) + '\t' + escaped(e.program) + '\t' + escaped(e.action) + '\t'
           + escaped(e.controllerId) + '\t' + escaped(e.product) + '\t' + escaped(e.firmwareBefore)
           + '\t' + escaped(e.firmwareAfter) + '\t' + escaped(e.outcome) + '\t'
           + std::to_string(e.status) + '\t' + std::to_string(e.detail) + '\t'
           + escaped(e.silentLines) + '\n';
}

bool entryOf(const std::string &line, HistoryEntry &e)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos)
            break;
        start = tab + 1;
    }
    if (fields.size() != kFields)
        return false;
    long long time = 0, status = 0, detail = 0;
    constexpr long long kIntLow = std::numeric_limits<int>::min(), kIntHigh = std::numeric_limits<int>::max();
    if (!number(fields[0], std::numeric_limits<long long>::min(), std::numeric_limits<long long>::max(), time)
        || !number(fields[8], kIntLow, kIntHigh, status) || !number(fields[9], kIntLow, kIntHigh, detail))
        return false;
    e = HistoryEntry{};
    e.time = time;
    e.status = static_cast<int>(status);
    e.detail = static_cast<int>(detail);
    return unescaped(fields[1], e.program) && unescaped(fields[2], e.action)
           && unescaped(fields[3], e.controllerId) && unescaped(fields[4], e.product)
           && unescaped(fields[5], e.firmwareBefore) && unescaped(fields[6], e.firmwareAfter)
           && unescaped(fields[7], e.outcome) && unescaped(fields[10], e.silentLines);
}

bool queue(const std::string &historyPath, const HistoryEntry &entry, std::string &error)
{
    const std::string path = pathFor(historyPath);
    const int fd = openLocked(path, O_WRONLY | O_APPEND | O_CREAT);
    if (fd < 0) {
        error = path + ": " + (fd == kNotRegular ? "is not a regular file" : std::strerror(errno));
        return false;
    }
    const bool written = writeAll(fd, lineOf(entry)) && ::fsync(fd) == 0;
    const int why = errno;
    ::close(fd);
    if (!written)
        error = path + ": " + std::strerror(why != 0 ? why : EIO);
    return written;
}

Fold::Fold(const std::string &historyPath)
{
    fd_ = openLocked(pathFor(historyPath), O_RDWR);
    if (fd_ < 0)
        return;
    std::string text;
    char piece[65536];
    for (;;) {
        const ssize_t got = ::read(fd_, piece, sizeof piece);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        text.append(piece, static_cast<std::size_t>(got));
        if (text.size() > kMaxPendingBytes) {
            ::close(fd_);
            fd_ = -1;
            return;
        }
    }
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        HistoryEntry entry;
        // A line torn by a program killed while queueing is passed over.
        if (entryOf(text.substr(start, end - start), entry))
            entries_.push_back(std::move(entry));
    }
}

Fold::~Fold()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void Fold::clear()
{
    if (fd_ < 0)
        return;
    if (::ftruncate(fd_, 0) == 0)
        ::fsync(fd_);
    entries_.clear();
}

} // namespace history_pending
