#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/LogArgument.h"
#include "platform/foundation/LogSink.h"
#include "platform/foundation/Value.h"

class Executor;

// The device's system log. Each class makes its handle once:
//     static const Log& log = Log::general();
//     log.info("%@: Failed to write %{public}@: %@", this, path, error);
//
// Formats are printf's, plus %@ for anything LogArgument takes (an object's description, a
// Value's description, a string) and the markers %{public}… and %{private}… (the latter the same
// as no marker). Numbers honour flags, width, precision and the length modifiers; %p prints an
// address; %% a percent sign. An argument of another kind than its specifier asks for prints in
// its natural form (LogArgument::naturalForm); a specifier without an argument prints "<missing>";
// an unknown specifier prints as written and takes no argument.
//
// Every record goes to one process-wide sink (standard error unless replaced; tests install a
// TestLogSink). A record below the sink's minimum level costs one check: its arguments are not
// rendered, nor even described. On standard error, debug and info records are off unless the
// environment turns them on (see StandardErrorLogSink). Logging is safe from any thread.
class Log {
public:
    static constexpr std::string_view kSubsystem = "com.quillon.orvella";

    Log(std::string subsystem, std::string category);
    // The two handles of the system: "General" (daemon, managers, the pane) and "Operation".
    static const Log& general();
    static const Log& operation();

    const std::string& subsystem() const { return mSubsystem; }
    const std::string& category() const { return mCategory; }

    template <class... Arguments>
    void debug(std::string_view format, const Arguments&... arguments) const
    {
        emit(LogLevel::Debug, format, arguments...);
    }
    // At default level.
    template <class... Arguments>
    void log(std::string_view format, const Arguments&... arguments) const
    {
        emit(LogLevel::Default, format, arguments...);
    }
    template <class... Arguments>
    void info(std::string_view format, const Arguments&... arguments) const
    {
        emit(LogLevel::Info, format, arguments...);
    }
    template <class... Arguments>
    void error(std::string_view format, const Arguments&... arguments) const
    {
        emit(LogLevel::Error, format, arguments...);
    }
    template <class... Arguments>
    void fault(std::string_view format, const Arguments&... arguments) const
    {
        emit(LogLevel::Fault, format, arguments...);
    }
    // Whether a record of `level` would reach the sink.
    static bool isEnabled(LogLevel level) { return level >= sMinimumLevel.load(std::memory_order_relaxed); }
    void write(LogLevel level, std::string_view format, std::span<const LogArgument> arguments) const;

    // Replaces the process-wide sink and answers the one it replaced; nullptr discards records.
    static std::shared_ptr<LogSink> setSink(std::shared_ptr<LogSink> sink);
    static std::shared_ptr<LogSink> sink();

    // State handlers: a titled provider of a dictionary that describes some part of the process,
    // run on `queue` when the state is dumped. The log keeps the provider until it is removed, so
    // a provider must capture its object weakly (and answer an empty dictionary once it is gone);
    // `queue` must outlive the registration. Handles start at 1.
    static std::uint64_t addStateHandler(std::string title, Executor& queue,
                                         std::function<Value::Dictionary()> provider);
    // Unknown or already removed handles are ignored.
    static void removeStateHandler(std::uint64_t handle);
    // The titles of the registered handlers, in registration order.
    static std::vector<std::string> stateHandlerTitles();
    // Runs the first handler titled `title` on its queue and hands its dictionary to `completion`
    // there. When no handler has that title, or it is removed before its turn comes, completion
    // gets an empty optional: at once in the first case, on the handler's queue in the second.
    static void dumpState(std::string_view title, std::function<void(std::optional<Value::Dictionary>)> completion);
    // Dumps every handler's state to the General log at default level, one line per key
    // ("<title>: <key> = <value>"), each when its provider has run on its queue.
    static void dumpAllStates();

private:
    friend struct LogRegistry;
    template <class... Arguments>
    void emit(LogLevel level, std::string_view format, const Arguments&... arguments) const
    {
        if (!isEnabled(level)) return;
        const std::array<LogArgument, sizeof...(Arguments)> list{LogArgument(arguments)...};
        write(level, format, list);
    }

    // The current sink's minimum level (Fault + 1 when there is no sink).
    static std::atomic<LogLevel> sMinimumLevel;

    std::string mSubsystem;
    std::string mCategory;
};
