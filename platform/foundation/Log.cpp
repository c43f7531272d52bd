#include "platform/foundation/Log.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <unistd.h>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Executor.h"
#include "platform/foundation/StandardErrorLogSink.h"

namespace {

struct StateHandler {
    std::uint64_t handle;
    std::string title;
    Executor* queue;
    std::function<Value::Dictionary()> provider;
    std::atomic<bool> removed = false;
};

// Width and precision beyond this are taken as this: a format is code, but a typo must not ask
// for a gigabyte of padding.
constexpr int kMaximumFieldSize = 1000;

struct Directive {
    bool isPublic = false;
    std::string flags;
    int width = -1;
    int precision = -1;
    char conversion = 0;
};

bool isIntegerConversion(char c) { return std::string_view("diuxXo").find(c) != std::string_view::npos; }
bool isRealConversion(char c) { return std::string_view("fFeEgGaA").find(c) != std::string_view::npos; }
bool isConversion(char c)
{
    return isIntegerConversion(c) || isRealConversion(c) || c == 's' || c == '@' || c == 'p';
}

// Reads digits at `i`, capped; -1 when there are none.
int readNumber(std::string_view format, std::size_t& i)
{
    int number = -1;
    while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
        number = std::min(kMaximumFieldSize, (number < 0 ? 0 : number) * 10 + (format[i] - '0'));
        ++i;
    }
    return number;
}

bool markersSayPublic(std::string_view markers)
{
    bool isPublic = false;
    while (!markers.empty()) {
        const std::size_t comma = markers.find(',');
        std::string_view marker = markers.substr(0, comma);
        while (!marker.empty() && marker.front() == ' ') marker.remove_prefix(1);
        while (!marker.empty() && marker.back() == ' ') marker.remove_suffix(1);
        if (marker == "public") isPublic = true;
        if (marker == "private") isPublic = false;
        markers = comma == std::string_view::npos ? std::string_view() : markers.substr(comma + 1);
    }
    return isPublic;
}

// printf with a format this file built itself from checked parts, so its arguments always match.
template <class T>
std::string printNumber(const Directive& directive, std::string_view lengthModifier, char conversion, T value)
{
    std::string spec = "%";
    for (const char flag : directive.flags) {
        // '#' is undefined for decimal conversions.
        if (flag == '#' && (conversion == 'd' || conversion == 'i' || conversion == 'u')) continue;
        spec += flag;
    }
    if (directive.width >= 0) spec += std::to_string(directive.width);
    if (directive.precision >= 0) spec += "." + std::to_string(directive.precision);
    spec += lengthModifier;
    spec += conversion;
    const int size = std::snprintf(nullptr, 0, spec.c_str(), value);
    if (size <= 0) return {};
    std::string text(static_cast<std::size_t>(size), '\0');
    std::snprintf(text.data(), text.size() + 1, spec.c_str(), value);
    return text;
}

// Cuts to at most `precision` bytes without splitting a UTF-8 sequence.
void truncate(std::string& text, int precision)
{
    if (precision < 0 || text.size() <= static_cast<std::size_t>(precision)) return;
    std::size_t end = static_cast<std::size_t>(precision);
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
}

void pad(std::string& text, const Directive& directive)
{
    if (directive.width < 0 || text.size() >= static_cast<std::size_t>(directive.width)) return;
    const std::string padding(static_cast<std::size_t>(directive.width) - text.size(), ' ');
    if (directive.flags.find('-') != std::string::npos)
        text += padding;
    else
        text.insert(0, padding);
}

std::string renderInteger(const Directive& directive, const LogArgument& argument)
{
    const char conversion = directive.conversion;
    const bool isDecimal = conversion == 'd' || conversion == 'i';
    if (argument.kind() == LogArgument::Kind::Unsigned)
        return printNumber(directive, "ll", isDecimal ? 'u' : conversion,
                           static_cast<unsigned long long>(argument.unsignedValue()));
    const std::int64_t value = argument.signedValue();
    if (isDecimal) return printNumber(directive, "ll", conversion, static_cast<long long>(value));
    // Unsigned conversions see the bits of the integer the caller passed, as printf would.
    std::uint64_t bits = static_cast<std::uint64_t>(value);
    if (argument.integerSize() < sizeof bits) bits &= (std::uint64_t(1) << (8 * argument.integerSize())) - 1;
    return printNumber(directive, "ll", conversion, static_cast<unsigned long long>(bits));
}

// Renders one argument, in its public form when `publicForm`; `sensitive` tells whether the text
// shows what a string or an object holds.
std::string renderArgument(const Directive& directive, const LogArgument& argument, bool& sensitive, bool publicForm = false)
{
    using Kind = LogArgument::Kind;
    const Kind kind = argument.kind();
    const char conversion = directive.conversion;
    sensitive = kind == Kind::String || kind == Kind::Object || kind == Kind::Value;

    const bool isInteger = kind == Kind::Signed || kind == Kind::Unsigned;
    if (isIntegerConversion(conversion) && isInteger) return renderInteger(directive, argument);
    if (isRealConversion(conversion) && (isInteger || kind == Kind::Real)) {
        const double value = kind == Kind::Real       ? argument.realValue()
                             : kind == Kind::Signed ? static_cast<double>(argument.signedValue())
                                                    : static_cast<double>(argument.unsignedValue());
        return printNumber(directive, "", conversion, value);
    }
    std::string text;
    if (conversion == 'p' && (kind == Kind::Object || kind == Kind::Pointer || kind == Kind::Null)) {
        sensitive = false;
        text = kind == Kind::Null ? "0x0" : LogArgument(argument.address()).naturalForm();
    } else {
        text = publicForm ? argument.publicForm() : argument.naturalForm();
        if (conversion == 's' || conversion == '@') truncate(text, directive.precision);
    }
    pad(text, directive);
    return text;
}

struct RenderedMessage {
    bool wantsFull = true;
    std::string full;  // stays empty when the sink does not want it
    std::string redacted;

    void append(std::string_view text)
    {
        if (wantsFull) full += text;
        redacted += text;
    }
};

// A private string or object shows as "<private>" whatever it holds: when the full message is not
// wanted, it need not be rendered at all. (An object printed with %p is its address: not private.)
bool isPrivateWithoutRendering(const Directive& directive, const LogArgument& argument)
{
    using Kind = LogArgument::Kind;
    const Kind kind = argument.kind();
    if (directive.isPublic || (directive.conversion == 'p' && (kind == Kind::Object || kind == Kind::Pointer || kind == Kind::Null)))
        return false;
    return kind == Kind::String || kind == Kind::Object || kind == Kind::Value;
}

RenderedMessage render(std::string_view format, std::span<const LogArgument> arguments, bool full)
{
    RenderedMessage message;
    message.wantsFull = full;
    std::size_t nextArgument = 0;
    std::size_t i = 0;
    while (i < format.size()) {
        const std::size_t percent = format.find('%', i);
        message.append(format.substr(i, percent == std::string_view::npos ? std::string_view::npos : percent - i));
        if (percent == std::string_view::npos) break;
        i = percent + 1;
        if (i < format.size() && format[i] == '%') {
            message.append("%");
            ++i;
            continue;
        }
        Directive directive;
        bool complete = false;
        if (i < format.size() && format[i] == '{') {
            const std::size_t close = format.find('}', i);
            if (close != std::string_view::npos) {
                directive.isPublic = markersSayPublic(format.substr(i + 1, close - i - 1));
                i = close + 1;
            } else {
                i = format.size();
            }
        }
        while (i < format.size() && std::string_view("-+ #0").find(format[i]) != std::string_view::npos)
            directive.flags += format[i++];
        directive.width = readNumber(format, i);
        if (i < format.size() && format[i] == '.') {
            ++i;
            directive.precision = std::max(0, readNumber(format, i));
        }
        while (i < format.size() && std::string_view("hljztLq").find(format[i]) != std::string_view::npos) ++i;
        if (i < format.size() && isConversion(format[i])) {
            directive.conversion = format[i++];
            complete = true;
        } else if (i < format.size()) {
            ++i;  // the unknown conversion character prints as written
        }
        if (!complete) {
            message.append(format.substr(percent, i - percent));
            continue;
        }
        if (nextArgument >= arguments.size()) {
            message.append("<missing>");
            continue;
        }
        if (!full && isPrivateWithoutRendering(directive, arguments[nextArgument])) {
            ++nextArgument;
            message.redacted += "<private>";
            continue;
        }
        bool sensitive = false;
        const LogArgument& argument = arguments[nextArgument++];
        // A public object shows its public description in the public message; the full message
        // has its whole description.
        const bool publicObject = directive.isPublic && argument.kind() == LogArgument::Kind::Object;
        const std::string text = full || !publicObject ? renderArgument(directive, argument, sensitive) : std::string();
        if (full) message.full += text;
        if (publicObject)
            message.redacted += renderArgument(directive, argument, sensitive, true);
        else
            message.redacted += sensitive && !directive.isPublic ? std::string_view("<private>") : std::string_view(text);
    }
    return message;
}

}  // namespace

static LogLevel minimumLevelOf(const std::shared_ptr<LogSink>& sink)
{
    return sink ? sink->minimumLevel() : LogLevel(static_cast<std::uint8_t>(LogLevel::Fault) + 1);
}

// Never destroyed, so that code running at exit can still log.
struct LogRegistry {
    LogRegistry() { Log::sMinimumLevel.store(minimumLevelOf(sink), std::memory_order_relaxed); }

    std::mutex sinkMutex;
    std::shared_ptr<LogSink> sink =
        std::make_shared<StandardErrorLogSink>(STDERR_FILENO, StandardErrorLogSink::configuredMinimumLevel());
    std::mutex stateMutex;
    std::vector<std::shared_ptr<StateHandler>> handlers;
    std::uint64_t nextHandle = 1;
};

namespace {

LogRegistry& registry()
{
    static LogRegistry* instance = new LogRegistry;
    return *instance;
}

}  // namespace

// Until the registry is made with its sink, nothing is dropped: the first record makes it.
std::atomic<LogLevel> Log::sMinimumLevel{LogLevel::Debug};

Log::Log(std::string subsystem, std::string category)
    : mSubsystem(std::move(subsystem)), mCategory(std::move(category))
{
}

const Log& Log::general()
{
    static const Log log(std::string(kSubsystem), "General");
    return log;
}

const Log& Log::operation()
{
    static const Log log(std::string(kSubsystem), "Operation");
    return log;
}

void Log::write(LogLevel level, std::string_view format, std::span<const LogArgument> arguments) const
{
    LogRegistry& shared = registry();
    std::shared_ptr<LogSink> sink;
    {
        std::lock_guard lock(shared.sinkMutex);
        sink = shared.sink;
    }
    if (!sink || level < sink->minimumLevel()) return;
    // Rendered outside the lock: descriptions may take their own locks.
    RenderedMessage message = render(format, arguments, sink->wantsFullMessage());
    LogRecord record{level, mSubsystem, mCategory, std::string(format), std::move(message.full),
                     std::move(message.redacted), 0};
    std::lock_guard lock(shared.sinkMutex);
    // A record goes to the sink it was rendered for, even when another was set meanwhile.
    // Read under the lock, so that a sink sees times in order.
    record.time = Clock::current().wallNow();
    sink->write(record);
}

std::shared_ptr<LogSink> Log::setSink(std::shared_ptr<LogSink> sink)
{
    LogRegistry& shared = registry();
    std::lock_guard lock(shared.sinkMutex);
    shared.sink.swap(sink);
    sMinimumLevel.store(minimumLevelOf(shared.sink), std::memory_order_relaxed);
    return sink;
}

std::shared_ptr<LogSink> Log::sink()
{
    LogRegistry& shared = registry();
    std::lock_guard lock(shared.sinkMutex);
    return shared.sink;
}

std::uint64_t Log::addStateHandler(std::string title, Executor& queue, std::function<Value::Dictionary()> provider)
{
    LogRegistry& shared = registry();
    std::lock_guard lock(shared.stateMutex);
    auto handler = std::make_shared<StateHandler>();
    handler->handle = shared.nextHandle++;
    handler->title = std::move(title);
    handler->queue = &queue;
    handler->provider = std::move(provider);
    shared.handlers.push_back(handler);
    return handler->handle;
}

void Log::removeStateHandler(std::uint64_t handle)
{
    LogRegistry& shared = registry();
    std::lock_guard lock(shared.stateMutex);
    std::erase_if(shared.handlers, [handle](const std::shared_ptr<StateHandler>& handler) {
        if (handler->handle != handle) return false;
        handler->removed = true;
        return true;
    });
}

std::vector<std::string> Log::stateHandlerTitles()
{
    LogRegistry& shared = registry();
    std::lock_guard lock(shared.stateMutex);
    std::vector<std::string> titles;
    for (const auto& handler : shared.handlers) titles.push_back(handler->title);
    return titles;
}

void Log::dumpState(std::string_view title, std::function<void(std::optional<Value::Dictionary>)> completion)
{
    std::shared_ptr<StateHandler> found;
    {
        LogRegistry& shared = registry();
        std::lock_guard lock(shared.stateMutex);
        for (const auto& handler : shared.handlers) {
            if (handler->title == title) {
                found = handler;
                break;
            }
        }
    }
    if (!found) {
        completion(std::nullopt);
        return;
    }
    found->queue->execute([found, completion = std::move(completion)] {
        if (found->removed)
            completion(std::nullopt);
        else
            completion(found->provider());
    });
}

void Log::dumpAllStates()
{
    std::vector<std::shared_ptr<StateHandler>> handlers;
    {
        LogRegistry& shared = registry();
        std::lock_guard lock(shared.stateMutex);
        handlers = shared.handlers;
    }
    for (const auto& handler : handlers) {
        handler->queue->execute([handler] {
            if (handler->removed) return;
            const Value::Dictionary state = handler->provider();
            const Log& log = general();
            if (state.empty()) log.log("%{public}@: (empty)", handler->title);
            for (const auto& [key, value] : state) log.log("%{public}@: %{public}@ = %{public}@", handler->title, key, value);
        });
    }
}
