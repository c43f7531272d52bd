#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A program a test starts, as its users would: its arguments, the test's environment without any
// LEARNERD_ variable plus those given, its standard output and standard error read back. Every
// wait has a guard (not a pace: each ends as soon as what it waits for has happened); a program
// still running when a wait for its end passes the guard, or when the object goes, is killed and
// reaped, so that no test hangs on a program that does not stop.
class ChildProcess {
public:
    static constexpr std::chrono::milliseconds kGuard{20000};

    ChildProcess(std::string program, std::vector<std::string> arguments, const std::map<std::string, std::string>& environment);
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    pid_t pid() const { return mPid; }
    // Sends `signal`; false when the program has ended already.
    bool signal(int signal);
    // Reads standard error until it holds `text`; false when the program ends or the guard passes first.
    bool waitForOutput(std::string_view text);
    // The same for standard output.
    bool waitForStandardOutput(std::string_view text);
    // Reads what both outputs hold now, without waiting: a test that waits for something else
    // calls it now and then, so that a talkative program never blocks on a full pipe.
    void readAvailable();
    // Reads both outputs to their ends and reaps the program: its wait status; none when it did
    // not end within the guard (it is killed then).
    std::optional<int> waitForExit();
    // The exit status of a program that exited by itself; -1 for one ended by a signal or not
    // ended within the guard.
    int exitStatus();
    bool isRunning();

    std::string standardOutput;
    std::string standardError;

private:
    // Reads what one of the outputs has, waiting until `deadline`; false when both are at their
    // ends or the deadline passed.
    bool readSome(std::chrono::steady_clock::time_point deadline);
    // One read of each output that has something (or has ended) within `timeoutMilliseconds`.
    bool readReady(int timeoutMilliseconds);
    void killAndReap();

    pid_t mPid = -1;
    int mOutput = -1;
    int mError = -1;
    int mExit = -1;  // a pidfd: readable once the program has ended
    std::optional<int> mStatus;
};
