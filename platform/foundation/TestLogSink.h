#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/LogSink.h"

// Keeps every record, with each argument rendered in full and in its public form, for tests:
//     auto sink = TestLogSink::install();
//     ...
//     EXPECT_TRUE(sink->contains("TASK SESSION CONNECTED"));
// Safe to read while other threads log.
class TestLogSink final : public LogSink {
public:
    // Makes this sink the log's sink for the life of the installation, then puts back the one it
    // replaced.
    class Installation {
    public:
        Installation();
        ~Installation();
        Installation(const Installation&) = delete;
        Installation& operator=(const Installation&) = delete;

        TestLogSink* operator->() const { return mSink.get(); }
        TestLogSink& operator*() const { return *mSink; }
        const std::shared_ptr<TestLogSink>& get() const { return mSink; }

    private:
        std::shared_ptr<TestLogSink> mSink;
        std::shared_ptr<LogSink> mPrevious;
    };

    [[nodiscard]] static Installation install() { return Installation(); }

    void write(const LogRecord& record) override;

    std::vector<LogRecord> records() const;
    // The full messages of one level, in order.
    std::vector<std::string> messages(LogLevel level) const;
    // Whether any full message contains `text`.
    bool contains(std::string_view text) const;

private:
    mutable std::mutex mMutex;
    std::vector<LogRecord> mRecords;
};
