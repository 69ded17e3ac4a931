#include "history/HistoryPending.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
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

bool number(const std::string &text, long long &value)
{
    if (text.empty())
        return false;
    char *end = nullptr;
    errno = 0;
    value = std::strtoll(text.c_str(), &end, 10);
    return errno == 0 && end == text.c_str() + text.size();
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

int openLocked(const std::string &path, int flags)
{
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return -1;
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
    if (!number(fields[0], time) || !number(fields[8], status) || !number(fields[9], detail))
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
        error = path + ": " + std::strerror(errno);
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
