#include "platform/foundation/StandardErrorLogSink.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>
#include <sys/socket.h>

#include "platform/foundation/Value.h"

namespace {

std::string isoTime(double secondsSinceReferenceDate)
{
    const double unixTime = secondsSinceReferenceDate + Value::kReferenceDateUnixTime;
    // Beyond year 9999 (or not a number) there is no ISO form to print.
    if (!std::isfinite(unixTime) || unixTime < 0 || unixTime >= 253402300800.0) return "0000-00-00T00:00:00.000Z";
    const double seconds = std::floor(unixTime);
    const int milliseconds = std::min(999, static_cast<int>((unixTime - seconds) * 1000));
    const std::time_t whole = static_cast<std::time_t>(seconds);
    std::tm parts{};
    gmtime_r(&whole, &parts);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, milliseconds);
    return text;
}

void appendEscaped(std::string& line, std::string_view message)
{
    for (const char c : message) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            line += "\n\t";
        } else if ((byte < 0x20 && c != '\t') || byte == 0x7F) {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02X", byte);
            line += escape;
        } else {
            line += c;
        }
    }
}

}  // namespace

StandardErrorLogSink::StandardErrorLogSink(int fileDescriptor, LogLevel minimumLevel)
    : mFileDescriptor(fileDescriptor), mMinimumLevel(minimumLevel)
{
}

void StandardErrorLogSink::write(const LogRecord& record)
{
    if (record.level < mMinimumLevel) return;
    std::string line = isoTime(record.time);
    line += ' ';
    line += logLevelName(record.level);
    line += " [" + record.subsystem + ":" + record.category + "] ";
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
