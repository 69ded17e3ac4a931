#pragma once

// A file without end, for readers that must stop on their own: a FIFO that a
// thread keeps filling (a start, then one byte over and over) until the
// reader closes it or `cap` bytes are written. What the reader took tells
// whether it stopped: at most the pipe's and the reader's buffers beyond
// what it needed, or all of `cap` when it read on.

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <fcntl.h>
#include <unistd.h>

class EndlessFile {
public:
    EndlessFile(std::string start, char filler, std::size_t cap)
    {
        path_ = dir_.filePath("endless").toStdString();
        if (::mkfifo(path_.c_str(), 0600) != 0) {
            ADD_FAILURE() << "mkfifo failed: " << errno;
            return;
        }
        writer_ = std::thread([this, start = std::move(start), filler, cap] {
            // The reader's close must show as EPIPE here, not end the test.
            sigset_t pipeSignal;
            sigemptyset(&pipeSignal);
            sigaddset(&pipeSignal, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
            const int fd = openForWriting();
            if (fd < 0)
                return;
            std::string chunk = start;
            while (written_ < cap) {
                chunk.resize(std::min<std::size_t>(65536, cap - written_), filler);
                const ssize_t n = ::write(fd, chunk.data(), chunk.size());
                if (n <= 0)
                    break;
                written_ += static_cast<std::size_t>(n);
                chunk.assign(0, filler);
            }
            ::close(fd);
        });
    }

    ~EndlessFile()
    {
        if (writer_.joinable())
            writer_.join();
    }

    const std::string &path() const { return path_; }

    // Waits for the writer to give up, then tells how much it handed over.
    std::size_t bytesTaken()
    {
        if (writer_.joinable())
            writer_.join();
        return written_;
    }

private:
    // Without a reader, a FIFO cannot be opened for writing without
    // blocking; waiting for one this way lets a reader that never comes
    // fail the test instead of hanging it.
    int openForWriting()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
                return fd;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return -1;
    }

    QTemporaryDir dir_;
    std::string path_;
    std::thread writer_;
    std::size_t written_ = 0;
};
