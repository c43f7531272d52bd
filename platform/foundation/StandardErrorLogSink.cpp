#include "platform/foundation/StandardErrorLogSink.h"

#include <cerrno>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <ctime>
#include <string>
#include <sys/socket.h>

#include "platform/foundation/Value.h"

namespace {

constexpr std::string_view kInvalidTime = "0000-00-00T00:00:00.000Z";

bool needsEscape(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && c != '\t') || byte == 0x7F;
}

// Runs of plain characters are appended whole; only line breaks and control characters are
// looked at one by one.
void appendEscaped(std::string& line, std::string_view message)
{
    while (!message.empty()) {
        std::size_t run = 0;
        while (run < message.size() && !needsEscape(message[run])) ++run;
        line.append(message.data(), run);
        if (run == message.size()) return;
        const auto byte = static_cast<unsigned char>(message[run]);
        if (byte == '\n') {
            line += "\n\t";
        } else {
            static constexpr char kHex[] = "0123456789ABCDEF";
            const char escape[4] = {'\\', 'x', kHex[byte >> 4], kHex[byte & 0xF]};
            line.append(escape, sizeof escape);
        }
        message.remove_prefix(run + 1);
    }
}

std::string lowercased(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

}  // namespace

std::optional<LogLevel> StandardErrorLogSink::levelNamed(std::string_view value)
{
    const std::string name = lowercased(value);
    if (name == "default") return LogLevel::Default;
    if (name == "info") return LogLevel::Info;
    if (name == "debug") return LogLevel::Debug;
    return std::nullopt;
}

LogLevel StandardErrorLogSink::configuredMinimumLevel()
{
    const char* value = std::getenv(kLevelVariable);
    if (!value) return LogLevel::Default;
    if (std::optional<LogLevel> level = levelNamed(value)) return *level;
    // The log is not there yet: this is what makes it.
    std::fprintf(stderr, "learnerd: %s=\"%s\" is not \"default\", \"info\" or \"debug\"; info and debug lines stay off\n",
                 kLevelVariable, value);
    return LogLevel::Default;
}

StandardErrorLogSink::StandardErrorLogSink(int fileDescriptor, LogLevel minimumLevel)
    : mFileDescriptor(fileDescriptor), mMinimumLevel(minimumLevel)
{
}

void StandardErrorLogSink::appendTime(std::string& line, double secondsSinceReferenceDate)
{
    const double unixTime = secondsSinceReferenceDate + Value::kReferenceDateUnixTime;
    // Beyond year 9999 (or not a number) there is no ISO form to print.
    if (!std::isfinite(unixTime) || unixTime < 0 || unixTime >= 253402300800.0) {
        line += kInvalidTime;
        return;
    }
    const double seconds = std::floor(unixTime);
    if (seconds != mCachedSecond) {
        const std::time_t whole = static_cast<std::time_t>(seconds);
        std::tm parts{};
        gmtime_r(&whole, &parts);
        std::snprintf(mCachedSecondText, sizeof mCachedSecondText, "%04d-%02d-%02dT%02d:%02d:%02d", parts.tm_year + 1900,
                      parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
        mCachedSecond = seconds;
    }
    const int milliseconds = std::min(999, static_cast<int>((unixTime - seconds) * 1000));
    const char fraction[6] = {'.', char('0' + milliseconds / 100), char('0' + milliseconds / 10 % 10), char('0' + milliseconds % 10), 'Z', 0};
    line += mCachedSecondText;
    line.append(fraction, 5);
}

void StandardErrorLogSink::write(const LogRecord& record)
{
    if (record.level < mMinimumLevel) return;
    const std::string_view level = logLevelName(record.level);
    std::string line;
    line.reserve(kInvalidTime.size() + level.size() + record.subsystem.size() + record.category.size() +
                 record.publicMessage.size() + 8);
    appendTime(line, record.time);
    line += ' ';
    line += level;
    line += " [";
    line += record.subsystem;
    line += ':';
    line += record.category;
    line += "] ";
    appendEscaped(line, record.publicMessage);
    line += '\n';

    // The journal's end of standard error is a socket: a reader that went away must not raise
    // SIGPIPE in the daemon. A log line that cannot be written is dropped.
    // Whether the descriptor is a socket is learnt from the first line and kept, so that a pipe or a
    // file costs one system call a line rather than two.
    std::size_t written = 0;
    while (written < line.size()) {
        const char* data = line.data() + written;
        const std::size_t size = line.size() - written;
        const bool isSocket = !mNotASocket.load(std::memory_order_relaxed);
        ssize_t result = isSocket ? ::send(mFileDescriptor, data, size, MSG_NOSIGNAL) : ::write(mFileDescriptor, data, size);
        if (result < 0 && isSocket && errno == ENOTSOCK) {
            mNotASocket.store(true, std::memory_order_relaxed);
            continue;
        }
        if (result < 0 && errno == EINTR) continue;
        if (result <= 0) return;
        written += static_cast<std::size_t>(result);
    }
}
