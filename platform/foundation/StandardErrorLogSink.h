#pragma once

#include <atomic>

#include <unistd.h>

#include "platform/foundation/LogSink.h"

// The log as the journal sees it: one line per record, written with one call, showing the public
// message only:
//     2026-01-02T03:04:05.678Z Info [com.quillon.orvella:General] Setting student identifier to 42
// The time is UTC with milliseconds. Line breaks inside a message continue on a new line that
// starts with a tab, and other control characters print as \xNN, so that no argument can forge a
// line of its own. Records below the minimum level are dropped; the default, Info, keeps all.
class StandardErrorLogSink final : public LogSink {
public:
    // The descriptor is borrowed, not closed.
    explicit StandardErrorLogSink(int fileDescriptor = STDERR_FILENO, LogLevel minimumLevel = LogLevel::Info);

    void write(const LogRecord& record) override;
    bool wantsFullMessage() const override { return false; }

private:
    int mFileDescriptor;
    std::atomic<bool> mNotASocket{false};
    LogLevel mMinimumLevel;
};
