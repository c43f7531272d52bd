#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <string_view>

#include <unistd.h>

#include "platform/foundation/LogSink.h"

// The log as the journal sees it: one line per record, written with one call, showing the public
// message only:
//     2026-01-02T03:04:05.678Z Info [com.quillon.orvella:General] Setting student identifier to 42
// The time is UTC with milliseconds. Line breaks inside a message continue on a new line that
// starts with a tab, and other control characters print as \xNN, so that no argument can forge a
// line of its own. Records below the minimum level are dropped; the default, Info, keeps all but
// debug records.
//
// The process's own standard error, as the platform's log does, writes default, error and fault
// records only, unless the environment variable LEARNERD_LOG_LEVEL turns more on: "info" adds
// info records, "debug" debug records too ("default" is the same as not set).
class StandardErrorLogSink final : public LogSink {
public:
    static constexpr const char* kLevelVariable = "LEARNERD_LOG_LEVEL";

    // The descriptor is borrowed, not closed.
    explicit StandardErrorLogSink(int fileDescriptor = STDERR_FILENO, LogLevel minimumLevel = LogLevel::Info);

    // The minimum level LEARNERD_LOG_LEVEL asks for: Default when it is not set. A value that is
    // none of the three is reported on standard error, once, and read as not set.
    static LogLevel configuredMinimumLevel();
    // The level a value of LEARNERD_LOG_LEVEL names (any letter case); nothing for another value.
    static std::optional<LogLevel> levelNamed(std::string_view value);

    void write(const LogRecord& record) override;
    bool wantsFullMessage() const override { return false; }
    LogLevel minimumLevel() const override { return mMinimumLevel; }

private:
    // Appends the record's time, the date and time of its second formatted once per second.
    void appendTime(std::string& line, double secondsSinceReferenceDate);

    int mFileDescriptor;
    std::atomic<bool> mNotASocket{false};
    LogLevel mMinimumLevel;
    double mCachedSecond = -1;  // the whole Unix second mCachedSecondText spells
    char mCachedSecondText[64] = {};
};
