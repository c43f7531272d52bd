/*
 * Collects log records in one vector behind a mutex, and answers with copies or a plain bool, so
 * nothing a caller holds points into the vector once the lock is released.
 */
#include "platform/foundation/TestLogSink.h"

#include "platform/foundation/Log.h"

// mSink is declared before mPrevious, so the new sink exists by the time setSink receives it.
TestLogSink::Installation::Installation() : mSink(std::make_shared<TestLogSink>()), mPrevious(Log::setSink(mSink)) {}

TestLogSink::Installation::~Installation()
{
    Log::setSink(std::move(mPrevious));
}

void TestLogSink::write(const LogRecord& record)
{
    std::lock_guard lock(mMutex);
    mRecords.push_back(record);
}

std::vector<LogRecord> TestLogSink::records() const
{
    std::lock_guard lock(mMutex);
    return mRecords;
}

std::vector<std::string> TestLogSink::messages(LogLevel level) const
{
    std::lock_guard lock(mMutex);
    std::vector<std::string> messages;
    for (const LogRecord& record : mRecords)
        if (record.level == level) messages.push_back(record.fullMessage);
    return messages;
}

bool TestLogSink::contains(std::string_view text) const
{
    std::lock_guard lock(mMutex);
    for (const LogRecord& record : mRecords)
        if (record.fullMessage.find(text) != std::string::npos) return true;
    return false;
}
