#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Ordered by severity, so that a sink's minimum level compares with <.
enum class LogLevel : std::uint8_t { Debug, Info, Default, Error, Fault };

// "Debug", "Info", "Default", "Error" or "Fault".
inline std::string_view logLevelName(LogLevel level)
{
    switch (level) {
    case LogLevel::Debug: return "Debug";
    case LogLevel::Info: return "Info";
    case LogLevel::Default: return "Default";
    case LogLevel::Error: return "Error";
    case LogLevel::Fault: return "Fault";
    }
    return "Default";
}

// One message as the log hands it to its sink. The full message shows every argument; the public
// message replaces strings and objects that were not marked {public} by "<private>".
struct LogRecord {
    LogLevel level = LogLevel::Default;
    std::string subsystem;
    std::string category;
    std::string format;
    std::string fullMessage;
    std::string publicMessage;
    double time = 0;  // seconds since 2001-01-01 00:00:00 UTC, from Clock::current()
};

// Where log records go. The log calls write() under its own mutex, one record at a time, so a
// sink needs no lock of its own for writing; it must not log from inside write().
class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void write(const LogRecord& record) = 0;
    // A sink that shows only the public message says so, and the log then leaves the record's full
    // message empty and spares itself rendering what would show as "<private>".
    virtual bool wantsFullMessage() const { return true; }
    // Records below this level are of no use to the sink: the log drops them before it renders
    // anything. Read when the sink is set.
    virtual LogLevel minimumLevel() const { return LogLevel::Debug; }
};
