/*
 * Starts a program with posix_spawn, collects its two output streams through pipes and learns of
 * its end through a pidfd. The waits loop over readSome(), which turns a deadline into a timeout
 * for readReady(), where both pipes are read; waiting for text on one stream therefore drains the
 * other as well. A descriptor of -1 marks a stream that has ended. Once mStatus is set the program
 * has been reaped, and its pid must not be signalled or waited for again.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

extern char** environ;

ChildProcess::ChildProcess(std::string program, std::vector<std::string> arguments, const std::map<std::string, std::string>& environment)
{
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
        std::string_view text(*entry);
        const auto equals = text.find('=');
        if (equals == std::string_view::npos || text.starts_with("LEARNERD_")) continue;
        variables[std::string(text.substr(0, equals))] = text.substr(equals + 1);
    }
    // Comes after the inherited variables, so a given value wins over an inherited one, and a
    // LEARNERD_ variable reaches the program only from here.
    for (const auto& [name, value] : environment) variables[name] = value;
    std::vector<std::string> entries;
    for (const auto& [name, value] : variables) entries.push_back(name + "=" + value);
    std::vector<char*> envp;
    // Takes pointers into the strings, so `entries` must be complete by now: growing the vector
    // later would move them.
    for (auto& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);

    arguments.insert(arguments.begin(), program);
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    int output[2];
    int error[2];
    // Close-on-exec keeps the pipe ends out of the started programs, while the copies dup2 makes
    // lack the flag and survive as standard output and error. A write end held by some other child
    // would keep the end of the stream from showing.
    if (::pipe2(output, O_CLOEXEC) != 0 || ::pipe2(error, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, error[1], STDERR_FILENO);
    // posix_spawn returns the error number itself, which is why strerror gets `spawned` and not
    // errno.
    const int spawned = ::posix_spawn(&mPid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(output[1]);
    ::close(error[1]);
    mOutput = output[0];
    mError = error[0];
    if (spawned != 0) {
        mPid = -1;
        throw std::runtime_error("Cannot start " + program + ": " + std::strerror(spawned));
    }
    mExit = static_cast<int>(::syscall(SYS_pidfd_open, mPid, 0));
}

ChildProcess::~ChildProcess()
{
    if (mPid > 0 && !mStatus) killAndReap();
    for (int descriptor : {mOutput, mError, mExit})
        if (descriptor >= 0) ::close(descriptor);
}

bool ChildProcess::signal(int signal)
{
    // After reaping, the system may give the pid to another process, so a known status rules out
    // the kill.
    return !mStatus && mPid > 0 && ::kill(mPid, signal) == 0;
}

bool ChildProcess::readSome(std::chrono::steady_clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The cast drops fractions, so 0.4 ms left counts as 0 and as passed.
    if (left.count() <= 0) return false;
    return readReady(static_cast<int>(left.count()));
}

bool ChildProcess::readReady(int timeoutMilliseconds)
{
    if (mOutput < 0 && mError < 0) return false;
    // poll skips a negative descriptor and leaves its revents at 0, so an ended stream needs no
    // special case.
    pollfd descriptors[2] = {{mOutput, POLLIN, 0}, {mError, POLLIN, 0}};
    if (::poll(descriptors, 2, timeoutMilliseconds) <= 0) return false;
    for (auto [descriptor, text] : {std::pair{&mOutput, &standardOutput}, std::pair{&mError, &standardError}}) {
        const pollfd& polled = descriptor == &mOutput ? descriptors[0] : descriptors[1];
        if (*descriptor < 0 || polled.revents == 0) continue;
        char buffer[4096];
        const ssize_t count = ::read(*descriptor, buffer, sizeof buffer);
        // A hang-up also sets revents; read then returns the remaining bytes first and 0 at the
        // end, which closes the stream.
        if (count > 0) {
            text->append(buffer, static_cast<std::size_t>(count));
        } else {
            ::close(*descriptor);
            *descriptor = -1;
        }
    }
    return true;
}

bool ChildProcess::waitForOutput(std::string_view text)
{
    const auto deadline = std::chrono::steady_clock::now() + kGuard;
    // Searches all the text gathered so far, so a match split over two reads is found, and so is
    // one that came before the call.
    while (standardError.find(text) == std::string::npos) {
        if (mError < 0 || !readSome(deadline)) return false;
    }
    return true;
}

bool ChildProcess::waitForStandardOutput(std::string_view text)
{
    const auto deadline = std::chrono::steady_clock::now() + kGuard;
    while (standardOutput.find(text) == std::string::npos) {
        if (mOutput < 0 || !readSome(deadline)) return false;
    }
    return true;
}

void ChildProcess::readAvailable()
{
    while (readReady(0)) {
    }
}

std::optional<int> ChildProcess::waitForExit()
{
    if (mStatus || mPid < 0) return mStatus;
    const auto deadline = std::chrono::steady_clock::now() + kGuard;
    while (readSome(deadline)) {
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd exited{mExit, POLLIN, 0};
    // Closed outputs do not mean that the program has ended, so the rest of the guard is spent on
    // the pidfd. The clamp to 0 matters: poll takes a negative timeout as no limit.
    const bool ended = mExit >= 0 ? ::poll(&exited, 1, static_cast<int>(std::max<long>(left.count(), 0))) == 1 : true;
    if (!ended) {
        killAndReap();
        return std::nullopt;
    }
    int status = 0;
    if (::waitpid(mPid, &status, 0) == mPid) mStatus = status;
    return mStatus;
}

int ChildProcess::exitStatus()
{
    const std::optional<int> status = waitForExit();
    // A program that calls exit(3) gives 3; one ended by SIGTERM gives -1.
    return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

bool ChildProcess::isRunning()
{
    if (mStatus || mPid < 0) return false;
    int status = 0;
    if (::waitpid(mPid, &status, WNOHANG) != mPid) return true;
    // The waitpid above has reaped the program, and its status can be had only once, so it is kept
    // for waitForExit().
    mStatus = status;
    return false;
}

void ChildProcess::killAndReap()
{
    ::kill(mPid, SIGKILL);
    int status = 0;
    ::waitpid(mPid, &status, 0);
    // Killed by the guard: nothing the test may count as the program's own end.
    mStatus.reset();
    // Turns later calls of signal(), waitForExit() and the destructor's kill into no-ops.
    mPid = -1;
}
