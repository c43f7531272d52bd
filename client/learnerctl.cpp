// learnerctl: sends one request to learnerd over its local service and prints how it ended.
//
//   learnerctl state                          the daemon's state text
//   learnerctl <request class> [field ...]    any request, by its class name
//
// A field is "name=value" (true and false are booleans, whole numbers integers, other numbers
// reals, anything else a string), "name:kind=value" with kind string, integer, real, boolean or
// data (hexadecimal), "name:plist=path" (the value a property-list file holds, of any kind), or
// "name:null". Exit status: 0 the request ended with a result (printed on standard output),
// 1 it ended with an error (printed on standard error), 64 the command line is wrong, 69 learnerd
// could not be reached or did not serve the session to the end.

#include <pthread.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "client/LearnerctlRequest.h"
#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/DaemonSettings.h"
#include "platform/foundation/PropertyListFile.h"
#include "platform/foundation/RunLoop.h"
#include "platform/orvellakit/product/OVKDaemonRequests.h"
#include "platform/orvellakit/task/RLYTaskClientOperation.h"
#include "platform/orvellakit/task/RLYTaskClientSession.h"
#include "platform/orvellakit/task/RLYTaskClientSessionDelegate.h"
#include "platform/orvellakit/task/RLYWireMessage.h"

namespace {

// 64 and 69 are the sysexits values EX_USAGE and EX_UNAVAILABLE. Callers tell the outcomes apart
// by these numbers, so they must stay fixed.
enum ExitStatus : int {
    kExitResult = 0,
    kExitError = 1,
    kExitUsage = 64,
    kExitUnavailable = 69,
};

constexpr const char* kUsage =
    "usage: learnerctl state\n"
    "       learnerctl <request class> [name=value | name:kind=value | name:plist=path | name:null ...]\n"
    "       kinds: string, integer, real, boolean, data (hexadecimal)\n";

// Ends the process, so the code after a failed check can rely on what was checked. It is called
// only while the arguments are parsed, before there is a session to close.
[[noreturn]] void usage(const std::string& why)
{
    std::fprintf(stderr, "learnerctl: %s\n%s", why.c_str(), kUsage);
    std::exit(kExitUsage);
}

// Tries the whole text as a 64-bit integer and, unless integerOnly is set, then as a real. "42"
// gives the integer 42, "1e3" stops the integer parse at "e" and gives the real 1000, and
// 9223372036854775808, one past the integer range, gives a real. Empty text gives none.
std::optional<Value> number(std::string_view text, bool integerOnly)
{
    std::int64_t integer = 0;
    auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), integer);
    // from_chars succeeds on a numeric prefix, so "12ab" is refused only because the end of the
    // text was not reached.
    if (failure == std::errc() && end == text.data() + text.size()) return Value(integer);
    if (integerOnly) return std::nullopt;
    double real = 0;
    auto [realEnd, realFailure] = std::from_chars(text.data(), text.data() + text.size(), real);
    if (realFailure == std::errc() && realEnd == text.data() + text.size()) return Value(real);
    return std::nullopt;
}

// Each pair of digits is one byte: "0aff" gives 0x0a and 0xff. Empty text gives empty data, not a
// failure; an odd length gives none.
std::optional<Value::Data> bytesFromHex(std::string_view text)
{
    if (text.size() % 2 != 0) return std::nullopt;
    Value::Data bytes;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        std::uint8_t byte = 0;
        auto [end, failure] = std::from_chars(text.data() + i, text.data() + i + 2, byte, 16);
        // The end check refuses a pair such as "1g", where the parse succeeds after a single
        // digit.
        if (failure != std::errc() || end != text.data() + i + 2) return std::nullopt;
        bytes.push_back(byte);
    }
    return bytes;
}

// One "name[:kind][=value]" argument.
std::pair<std::string, Value> field(std::string_view argument)
{
    // The first "=" ends the head and the colon is sought in the head alone, so a value may hold
    // both: "note=a:b=c" is the field note with the text "a:b=c".
    const std::size_t equals = argument.find('=');
    std::string_view head = argument.substr(0, equals);
    // None means there was no "="; an empty text means nothing followed it. So "name=" is an empty
    // string, while "name" alone is refused by need.
    const std::optional<std::string_view> text =
        equals == std::string_view::npos ? std::nullopt : std::optional(argument.substr(equals + 1));
    const std::size_t colon = head.find(':');
    const std::string name(head.substr(0, colon));
    const std::string_view kind = colon == std::string_view::npos ? std::string_view() : head.substr(colon + 1);
    if (name.empty()) usage("\"" + std::string(argument) + "\" names no field.");
    // Called only for kinds that take a value, which lets "name:null" pass without one. A missing
    // value leaves through usage, so the dereference always has a text.
    const auto need = [&] {
        if (!text) usage("The field \"" + name + "\" needs a value: " + name + (kind.empty() ? "" : ":" + std::string(kind)) + "=...");
        return *text;
    };
    if (kind == "null") {
        if (text) usage("The field \"" + name + "\" is null and takes no value.");
        return {name, Value()};
    }
    // Without a kind the look of the value decides, in this order: boolean, integer, real, string.
    // "name=true" is a boolean, and only "name:string=true" keeps the text.
    if (kind.empty()) {
        const std::string_view value = need();
        if (value == "true" || value == "false") return {name, Value(value == "true")};
        if (std::optional<Value> parsed = number(value, false)) return {name, *parsed};
        return {name, Value(std::string(value))};
    }
    if (kind == "string") return {name, Value(std::string(need()))};
    if (kind == "integer" || kind == "real") {
        std::optional<Value> parsed = number(need(), kind == "integer");
        if (!parsed) usage("\"" + std::string(need()) + "\" is not " + (kind == "integer" ? "an integer." : "a number."));
        // number prefers integers, so "name:real=5" arrives here as the integer 5 and becomes 5.0,
        // keeping the type that was asked for.
        if (kind == "real" && parsed->integer()) parsed = Value(static_cast<double>(*parsed->integer()));
        return {name, *parsed};
    }
    if (kind == "boolean") {
        if (need() != "true" && need() != "false") usage("A boolean is true or false, not \"" + std::string(need()) + "\".");
        return {name, Value(need() == "true")};
    }
    if (kind == "data") {
        std::optional<Value::Data> bytes = bytesFromHex(need());
        if (!bytes) usage("\"" + std::string(need()) + "\" is not hexadecimal bytes.");
        return {name, Value(std::move(*bytes))};
    }
    if (kind == "plist") {
        ErrorPtr error;
        std::optional<Value> value = PropertyListFile::read(std::string(need()), &error);
        if (!value) usage(error->localizedDescription());
        return {name, std::move(*value)};
    }
    // Every known kind has returned by now. As usage does not return, no value is needed here.
    usage("\"" + std::string(kind) + "\" is no kind of value.");
}

// What the session goes through, for telling the daemon's own answer from a lost daemon.
class SessionWatcher final : public RLYTaskClientSessionDelegate {
public:
    void clientSessionDidConnect(RLYTaskClientSession&) override {}
    void didReceiveNotification(RLYTaskClientSession&, const std::string&, const Value::Dictionary&) override {}
    void didInterruptWithError(RLYTaskClientSession&, const ErrorPtr& error) override { lost = error; }
    // An end without an error must still count as a loss, so an error is made for it; a null here
    // would look to main like a session that held.
    void didInvalidateWithError(RLYTaskClientSession&, const ErrorPtr& error) override
    {
        lost = error ? error : Error::make("learnerctl", 1, {{std::string(kErrorLocalizedDescriptionKey), Value("The session ended")}});
    }
    // Null as long as no loss was reported; main reads it after the wait for the operation.
    ErrorPtr lost;
};

void printError(const Error& error)
{
    std::fprintf(stderr, "domain: %s\ncode: %lld\n", error.domain().c_str(), static_cast<long long>(error.code()));
    for (const auto& [key, value] : error.userInfo()) std::fprintf(stderr, "%s: %s\n", key.c_str(), value.description().c_str());
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) usage("Name a request class, or state.");
    const std::string command = argv[1];
    const bool state = command == "state";
    if (state && argc > 2) usage("state takes no fields.");
    if (command.starts_with("-")) usage("There are no options.");
    Value::Dictionary fields;
    for (int i = 2; i < argc; ++i) {
        auto [name, value] = field(argv[i]);
        // A name may occur once, whatever its kind: "a=1 a:string=x" is refused instead of one
        // value silently winning.
        if (!fields.emplace(std::move(name), std::move(value)).second) usage("The field \"" + std::string(argv[i]) + "\" is given twice.");
    }
    // The cast gives both arms of the conditional one type. For state there are no fields to pass
    // on, as checked above.
    std::shared_ptr<Object> request =
        state ? std::shared_ptr<Object>(std::make_shared<OVKFetchStudentDaemonStateRequest>())
              : std::make_shared<LearnerctlRequest>(command, std::move(fields));

    // Before any thread exists: a stop signal cancels the request, which then ends as the daemon says.
    sigset_t stopSignals;
    // Threads inherit this mask. Blocked everywhere, the two signals cannot end the process by
    // their default action and stay pending for the sigwait below.
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // Writing to a socket whose other end has closed now fails with an error instead of killing
    // the process before it can report its status.
    std::signal(SIGPIPE, SIG_IGN);

    ErrorPtr error;
    std::optional<DaemonSettings> settings = DaemonSettings::fromEnvironment(&error);
    if (!settings) {
        std::fprintf(stderr, "learnerctl: %s\n", error->localizedDescription().c_str());
        return kExitUsage;
    }
    const std::vector<std::string> known = ClassRegistry::shared().names();
    auto session = RLYTaskClientSession::make(settings->socketPath(), std::string(RLYWireMessage::kTaskInterface), {},
                                              RLYWireCoder::ClassSet(known.begin(), known.end()));
    auto watcher = std::make_shared<SessionWatcher>();
    // Set before connecting, so that a loss straight after the connection is recorded too.
    session->setDelegate(watcher);
    if (!session->connect(&error)) {
        std::fprintf(stderr, "learnerctl: learnerd cannot be reached at %s: %s\n", settings->socketPath().c_str(),
                     error->localizedDescription().c_str());
        return kExitUnavailable;
    }
    auto operation = std::make_shared<RLYTaskClientOperation>(request);
    // The thread holds a copy of the signal set and a weak pointer, so it neither uses main's
    // locals nor keeps the operation alive. It does not cancel by itself but hands that to the
    // main run loop, where main is waiting.
    std::thread([stopSignals, weak = std::weak_ptr<RLYTaskClientOperation>(operation)] {
        int signal = 0;
        // sigwait returns nonzero when it fails, and then the wait starts again.
        while (sigwait(&stopSignals, &signal) != 0) {
        }
        RunLoop::main().execute([weak] {
            if (auto operation = weak.lock()) operation->cancel();
        });
    }).detach();
    session->enqueueOperation(operation);
    // Waiting runs the main run loop, which is what lets the cancel posted by the signal thread
    // take effect. The limit is one year in seconds.
    RunLoop::main().runUntil([&] { return operation->isFinished(); }, 365.0 * 86400.0);

    int status = kExitResult;
    // The loss is looked at first: an error the operation has after a lost session is not the
    // daemon's answer, and must give 69 rather than 1.
    if (watcher->lost) {
        std::fprintf(stderr, "learnerctl: learnerd did not answer: %s\n", watcher->lost->localizedDescription().c_str());
        status = kExitUnavailable;
    } else if (const ErrorPtr& failure = operation->error()) {
        printError(*failure);
        status = kExitError;
    } else if (state) {
        // A result of another class is not dropped: its general description is printed instead of
        // the state text.
        auto result = operation->resultObject().objectAs<OVKFetchStudentDaemonStateResultObject>();
        std::printf("%s\n", result ? result->stateDescription.c_str() : operation->resultObject().description().c_str());
    } else {
        std::printf("%s\n", operation->resultObject().isNull() ? "no result" : operation->resultObject().description().c_str());
    }
    // The status is settled by now, so whatever the invalidation reports to the watcher cannot
    // change it.
    session->invalidate();
    // _Exit does not flush the standard streams, so without this a result still in the buffer, as
    // when output goes to a pipe, could be lost.
    std::fflush(stdout);
    // The signal thread waits for ever.
    std::_Exit(status);
}
