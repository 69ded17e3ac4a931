/*
 * Starts one child with posix_spawnp and tracks it by pid. running() polls without blocking and
 * keeps the wait status of a child it reaps, and kill() and run() both build on it.
 */
#include "tests/support/ChildProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char **environ;

ChildProcess::~ChildProcess() { kill(); }

bool ChildProcess::start(const std::string &program, const std::vector<std::string> &arguments,
                         bool quiet)
{
    // A second start while a child is tracked fails rather than losing that child.
    if (pid_ > 0)
        return false;
    std::vector<std::string> words;
    words.reserve(arguments.size() + 1);
    words.push_back(program);
    words.insert(words.end(), arguments.begin(), arguments.end());
    // argv points into words, which must outlive the spawn call.
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // File actions run in order: stdout is reopened on /dev/null first, so the dup2 then sends
    // stderr there too.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (quiet)
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = -1;
    const int error = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        return false;
    pid_ = pid;
    // Cleared so run() never reads an earlier child's status.
    status_ = -1;
    return true;
}

bool ChildProcess::running()
{
    if (pid_ <= 0)
        return false;
    int status = 0;
    const pid_t reaped = waitpid(pid_, &status, WNOHANG);
    if (reaped == 0)
        return true;
    // Reaped now, or lost to someone else's wait: either way it is gone.
    status_ = reaped == pid_ ? status : -1;
    pid_ = -1;
    return false;
}

void ChildProcess::kill()
{
    if (!running())
        return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    // Retried only on EINTR, so the killed child is reaped instead of being left a zombie.
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

bool ChildProcess::run(const std::string &program, const std::vector<std::string> &arguments,
                       int timeoutMs)
{
    ChildProcess child;
    if (!child.start(program, arguments, true))
        return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (child.running()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false; // the destructor kills it
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // True only for a normal exit with code 0; a death by signal or a lost status gives false.
    return child.status_ >= 0 && WIFEXITED(child.status_) && WEXITSTATUS(child.status_) == 0;
}
