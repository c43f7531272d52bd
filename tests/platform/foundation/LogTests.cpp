/*
 * Checks logging from the format string to the sink. A record carries a full message and a public
 * one, in which strings and objects not marked public are hidden, and it goes to the one sink
 * current in the process. The tests read it back from a sink in memory, or from a pipe or socket
 * behind the standard error sink. State handlers are covered as well: they answer requests on the
 * queue they were added with. Sink and handlers are process-wide, so the tests restore or remove
 * what they set.
 */
#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "platform/foundation/Error.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/ManualClock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/StandardErrorLogSink.h"
#include "platform/foundation/TestLogSink.h"

namespace {

// The description contains a marker that is easy to search for in rendered output. The class has
// no public description of its own, so marking it public shows the whole description.
class Thing final : public Object {
public:
    std::string_view className() const override { return "Thing"; }
    std::string description() const override { return "<Thing secret-7>"; }
};

// Spells out the "0x" prefix itself, so the expected text does not depend on how the C library
// prints %p; null becomes "0x0".
std::string address(const void* pointer)
{
    char text[32];
    std::snprintf(text, sizeof text, "0x%" PRIxPTR, reinterpret_cast<std::uintptr_t>(pointer));
    return text;
}

// The count check does not stop the test, so an empty list has to yield a blank record, as back()
// on an empty vector would be undefined. The blank record then fails the caller's comparison too.
LogRecord onlyRecord(const TestLogSink& sink)
{
    const auto records = sink.records();
    EXPECT_EQ(records.size(), 1u);
    return records.empty() ? LogRecord{} : records.back();
}

// Reads what a sink wrote to the other end of a descriptor pair.
std::string drain(int fd)
{
    // Reads until end of file, which arrives once the writing end has been closed or shut down.
    // The caller has to see to that, or the read blocks forever.
    std::string text;
    char buffer[4096];
    ssize_t count;
    while ((count = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(count));
    return text;
}

TEST(LogTests, RendersEverySpecifierWithItsArgument)
{
    const auto thing = std::make_shared<Thing>();
    // A null pointer with a static type, as opposed to a literal nullptr; both must print as
    // "(null)".
    const std::shared_ptr<Thing> noThing;
    const ErrorPtr error = Error::make("Domain", 7);
    const Value value = Value::Dictionary{{"Key", "Text"}};
    const int local = 0;
    const std::string owned = "owned";
    const char* const noText = nullptr;
    struct Case {
        const char* format;
        std::vector<LogArgument> arguments;
        std::string expected;
    };
    // UINT64_MAX under %d stays positive, so the sign follows the argument and not the specifier.
    // An int of -1 under %x gives eight digits because it is not widened to 64 bits first. In the
    // UTF-8 case a precision of 2 bytes would cut the two-byte character after its first byte, so
    // only "a" remains.
    const Case cases[] = {
        {"plain text", {}, "plain text"},
        {"%d apples, %i pears", {-5, 42}, "-5 apples, 42 pears"},
        {"%ld %lld", {-7L, 1LL << 40}, "-7 1099511627776"},
        {"%u %lu %llu %zu", {7u, 8UL, UINT64_MAX, std::size_t(3)}, "7 8 18446744073709551615 3"},
        {"%x %lx %X", {255, 4096L, 171}, "ff 1000 AB"},
        {"%x of int -1, %lx of long -1", {-1, -1L}, "ffffffff of int -1, ffffffffffffffff of long -1"},
        {"%d of the largest unsigned", {UINT64_MAX}, "18446744073709551615 of the largest unsigned"},
        {"[%5d|%-5d|%05d|%+d|%#x]", {42, 42, 42, 42, 255}, "[   42|42   |00042|+42|0xff]"},
        {"%d %d", {true, static_cast<short>(-3)}, "1 -3"},
        {"%f %.1f %.3f %e", {1.5, 3.14159, 2, 1000.0}, "1.500000 3.1 2.000 1.000000e+03"},
        {"%s and %{public}s", {"literal", owned}, "literal and owned"},
        {"%@ %{public}@", {std::string_view("view"), "text"}, "view text"},
        {"%@ | %@", {thing, noThing}, "<Thing secret-7> | (null)"},
        {"%@", {error}, error->description()},
        {"%@", {value}, value.description()},
        {"%s", {noText}, "(null)"},
        {"%@", {nullptr}, "(null)"},
        {"%p %p %p", {&local, thing, nullptr}, address(&local) + " " + address(thing.get()) + " 0x0"},
        {"[%.3s|%6s|%-6@]", {"abcdef", "ab", "cd"}, "[abc|    ab|cd    ]"},
        {"%.2s", {"a\xC3\xA9"}, "a"},  // precision never splits a UTF-8 sequence
        {"100%% sure, 50%", {}, "100% sure, 50%"},
        {"%d and %@", {1}, "1 and <missing>"},
        {"%@", {}, "<missing>"},
        {"nothing to fill", {1, "extra"}, "nothing to fill"},
        {"%k %d", {5}, "%k 5"},  // an unknown conversion prints as written and takes no argument
        {"%{public", {5}, "%{public"},
        {"%{private}@ %{ public }@", {"a", "b"}, "a b"},
        // Mismatched kinds print the argument as it is.
        {"%d|%x|%f", {"text", thing, "x"}, "text|<Thing secret-7>|x"},
        {"%d|%s|%@", {2.5, 42, 1.25}, "2.5|42|1.25"},
        {"%p", {"text"}, "text"},
    };
    const Log log("com.example.test", "Test");
    for (const Case& c : cases) {
        // A new sink for each case, so that exactly one record is found in it.
        auto sink = TestLogSink::install();
        log.write(LogLevel::Default, c.format, c.arguments);
        EXPECT_EQ(onlyRecord(*sink).fullMessage, c.expected) << c.format;
    }
}

TEST(LogTests, PublicMessageHidesStringsAndObjectsNotMarkedPublic)
{
    const auto thing = std::make_shared<Thing>();
    const Value value("hidden value");
    struct Case {
        const char* format;
        LogArgument argument;
        std::string full;
        std::string shown;
    };
    // Privacy follows the kind of the argument and not the conversion: a string under %d is
    // hidden, while the number 42 stays visible even when marked private. Pointers printed by %p
    // and nulls are not hidden either.
    const Case cases[] = {
        {"%@", "secret", "secret", "<private>"},
        {"%{private}@", "secret", "secret", "<private>"},
        {"%{public}@", "shown", "shown", "shown"},
        {"%s", "secret", "secret", "<private>"},
        {"%{public}s", "shown", "shown", "shown"},
        {"%@", thing, "<Thing secret-7>", "<private>"},
        {"%{public}@", thing, "<Thing secret-7>", "<Thing secret-7>"},
        {"%@", value, value.description(), "<private>"},
        {"%d", "secret", "secret", "<private>"},  // a mismatch still shows the string's content
        {"%d", 42, "42", "42"},
        {"%{private}d", 42, "42", "42"},
        {"%@", 42, "42", "42"},
        {"%.1f", 2.5, "2.5", "2.5"},
        {"%p", thing, address(thing.get()), address(thing.get())},
        {"%@", nullptr, "(null)", "(null)"},
    };
    const Log log("com.example.test", "Test");
    for (const Case& c : cases) {
        auto sink = TestLogSink::install();
        log.write(LogLevel::Default, c.format, std::span(&c.argument, 1));
        const LogRecord record = onlyRecord(*sink);
        EXPECT_EQ(record.fullMessage, c.full) << c.format;
        EXPECT_EQ(record.publicMessage, c.shown) << c.format;
    }
}

// An object whose description holds something private shows its public description where it is
// marked public; the full message has the whole description.
TEST(LogTests, APublicObjectShowsItsPublicDescriptionInThePublicMessage)
{
    class Session final : public Object {
    public:
        std::string description() const override { return "<Session token-1234>"; }
        std::string publicDescription() const override { return "<Session>"; }
    };
    auto sink = TestLogSink::install();
    auto session = std::make_shared<Session>();
    // The width applies to each message separately. "<Session>" has 9 characters and gets 3 spaces
    // to reach 12, while the full description has 20 and is neither padded nor cut.
    Log::general().log("public %{public}@, private %@, padded [%{public}12@]", session, session, session);
    const LogRecord record = onlyRecord(*sink);
    EXPECT_EQ(record.fullMessage, "public <Session token-1234>, private <Session token-1234>, padded [<Session token-1234>]");
    EXPECT_EQ(record.publicMessage, "public <Session>, private <private>, padded [   <Session>]");
}

TEST(LogTests, TestSinkKeepsEveryRecordInFullAndRestoresThePreviousSink)
{
    const auto previous = Log::sink();
    // With the clock under the test's control, the time of a record can be compared exactly.
    const auto clock = ManualClock::install();
    const auto thing = std::make_shared<Thing>();
    {
        auto outer = TestLogSink::install();
        {
            auto sink = TestLogSink::install();
            Log::operation().info("%@: Failed to write %{public}@: %@", thing, "/tmp/file", Error::make("Files", 2));
            Log::general().error("Denying connection from (%d) as it lacks a valid entitlement.", 4242);
            Log::general().log("Sending notification for user switch: %ld", 3L);

            const auto records = sink->records();
            ASSERT_EQ(records.size(), 3u);
            EXPECT_EQ(records[0].level, LogLevel::Info);
            EXPECT_EQ(records[0].subsystem, "com.quillon.orvella");
            EXPECT_EQ(records[0].category, "Operation");
            // The record keeps the format as written, beside the two rendered messages.
            EXPECT_EQ(records[0].format, "%@: Failed to write %{public}@: %@");
            EXPECT_EQ(records[0].time, clock->wallNow());
            EXPECT_EQ(records[0].fullMessage,
                      "<Thing secret-7>: Failed to write /tmp/file: " + Error::make("Files", 2)->description());
            EXPECT_EQ(records[0].publicMessage, "<private>: Failed to write /tmp/file: <private>");
            EXPECT_EQ(records[1].category, "General");
            EXPECT_EQ(sink->messages(LogLevel::Error),
                      std::vector<std::string>{"Denying connection from (4242) as it lacks a valid entitlement."});
            EXPECT_EQ(sink->messages(LogLevel::Default), std::vector<std::string>{"Sending notification for user switch: 3"});
            EXPECT_TRUE(sink->contains("secret-7"));
            EXPECT_FALSE(sink->contains("no such text"));
            // Only the innermost sink receives records; they are not passed on to the one it
            // replaced.
            EXPECT_TRUE(outer->records().empty());
        }
        // The inner sink went away with its scope, which made the outer one current again.
        Log::general().info("after");
        EXPECT_TRUE(outer->contains("after"));
    }
    EXPECT_EQ(Log::sink(), previous);
}

TEST(LogTests, StandardErrorLineShowsTimeLevelSubsystemCategoryAndPublicMessage)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    {
        StandardErrorLogSink sink(fds[1]);
        // Fields are given by position, with the full message before the public one. "full secret"
        // must not appear in the output, as only the public message is written.
        sink.write({LogLevel::Info, "com.quillon.orvella", "General", "f", "full secret", "Connected <private>", 1.5});
        // Time counts seconds from the start of 2001 in UTC. That year has 365 days, so 366 days
        // lead to 2 January 2002, and .0999 is cut to .099, not rounded up. A line break gains a
        // tab and a control character is escaped, so text inside a message cannot pass for a new
        // record.
        sink.write({LogLevel::Error, "s", "Operation", "f", "", "Failed\ncaused by\x01 x", 86400.0 * 366 + 0.0999});
        // Not a number has no calendar date, so the line gets a stamp of zeros and is still
        // written.
        sink.write({LogLevel::Default, "s", "c", "f", "", "bad time", std::nan("")});
    }
    ::close(fds[1]);
    // Read only after the writing, which works because these few lines fit into the pipe's buffer.
    EXPECT_EQ(drain(fds[0]),
              "2001-01-01T00:00:01.500Z Info [com.quillon.orvella:General] Connected <private>\n"
              "2002-01-02T00:00:00.099Z Error [s:Operation] Failed\n\tcaused by\\x01 x\n"
              "0000-00-00T00:00:00.000Z Default [s:c] bad time\n");
    ::close(fds[0]);
}

TEST(LogTests, StandardErrorSinkDropsRecordsBelowItsMinimumLevel)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    {
        StandardErrorLogSink sink(fds[1], LogLevel::Default);
        // The message is the level's own name, so a search of the output shows which records came
        // through. The minimum itself is included.
        for (const LogLevel level : {LogLevel::Info, LogLevel::Default, LogLevel::Error})
            sink.write({level, "s", "c", "f", "", std::string(logLevelName(level)), 0});
    }
    ::close(fds[1]);
    const std::string text = drain(fds[0]);
    EXPECT_EQ(text.find("Info"), std::string::npos);
    EXPECT_NE(text.find("Default [s:c] Default\n"), std::string::npos);
    EXPECT_NE(text.find("Error [s:c] Error\n"), std::string::npos);
    ::close(fds[0]);
}

// An argument that counts how often it is described.
class Counted final : public Object {
public:
    std::string_view className() const override { return "Counted"; }
    std::string description() const override
    {
        ++described;
        return "<Counted>";
    }
    // Mutable because description() is const and still has to count its calls.
    mutable int described = 0;
};

TEST(LogTests, ALevelThatIsOffRendersNothing)
{
    struct Case {
        LogLevel minimum;
        std::vector<std::string> written;  // of debug, info, default, error, fault
    };
    const Case cases[] = {
        {LogLevel::Default, {"Default", "Error", "Fault"}},
        {LogLevel::Info, {"Info", "Default", "Error", "Fault"}},
        {LogLevel::Debug, {"Debug", "Info", "Default", "Error", "Fault"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(logLevelName(c.minimum)));
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        // Replaces the process-wide sink and returns the old one, which has to be put back before
        // the descriptor is closed, or a later record would go to a closed descriptor.
        const auto previous = Log::setSink(std::make_shared<StandardErrorLogSink>(fds[1], c.minimum));
        auto counted = std::make_shared<Counted>();
        const Log& log = Log::general();
        log.debug("%{public}@ Debug", counted);
        log.info("%{public}@ Info", counted);
        log.log("%{public}@ Default", counted);
        log.error("%{public}@ Error", counted);
        log.fault("%{public}@ Fault", counted);
        Log::setSink(previous);
        ::close(fds[1]);
        const std::string text = drain(fds[0]);
        ::close(fds[0]);
        std::vector<std::string> written;
        for (const char* level : {"Debug", "Info", "Default", "Error", "Fault"})
            if (text.find("<Counted> " + std::string(level) + "\n") != std::string::npos) written.push_back(level);
        EXPECT_EQ(written, c.written);
        // One description for each record written: 3 for a minimum of Default, 5 for Debug. A
        // record below the minimum must not even ask its arguments for text.
        EXPECT_EQ(counted->described, static_cast<int>(c.written.size())) << "a record that is off is not rendered";
        EXPECT_FALSE(Log::isEnabled(LogLevel::Debug) && c.minimum > LogLevel::Debug);
    }
}

TEST(LogTests, TheEnvironmentTurnsInfoAndDebugOnForStandardError)
{
    struct Case {
        const char* value;  // nullptr: not set
        LogLevel minimum;
    };
    // Letter case does not matter, and an unknown or empty name gives the same level as an unset
    // variable.
    const Case cases[] = {
        {nullptr, LogLevel::Default}, {"default", LogLevel::Default}, {"info", LogLevel::Info},
        {"INFO", LogLevel::Info},     {"debug", LogLevel::Debug},     {"verbose", LogLevel::Default},
        {"", LogLevel::Default},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(not set)");
        // The variable belongs to the whole process, so each case sets or clears it, and it is
        // cleared once more after the loop.
        if (c.value)
            ::setenv(StandardErrorLogSink::kLevelVariable, c.value, 1);
        else
            ::unsetenv(StandardErrorLogSink::kLevelVariable);
        EXPECT_EQ(StandardErrorLogSink::configuredMinimumLevel(), c.minimum);
    }
    ::unsetenv(StandardErrorLogSink::kLevelVariable);
}

TEST(LogTests, StandardErrorSinkSurvivesAReaderThatWentAway)
{
    int fds[2];
    // With the other end closed, the next write meets a broken connection. There is no
    // expectation, because reaching the end of the test is the result.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    ::close(fds[0]);
    const auto previous = Log::setSink(std::make_shared<StandardErrorLogSink>(fds[1]));
    Log::general().error("nobody reads this");  // SIGPIPE would end the test program here
    Log::setSink(previous);
    ::close(fds[1]);
}

TEST(LogTests, LoggingFromManyThreadsKeepsEveryLineWhole)
{
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    std::string received;
    // Has to read while the writers run: 1200 lines of well over 100 bytes each could fill the
    // socket's buffer and block them.
    std::thread reader([&] { received = drain(fds[0]); });
    constexpr int kThreads = 6;
    constexpr int kMessages = 200;
    // Created without a level, the sink also takes Info records, which is what the writers send.
    const auto previous = Log::setSink(std::make_shared<StandardErrorLogSink>(fds[1]));
    {
        std::vector<std::thread> writers;
        for (int t = 0; t < kThreads; ++t) {
            writers.emplace_back([t] {
                for (int i = 0; i < kMessages; ++i)
                    Log::general().info("thread %d message %d %{public}@", t, i, std::string(100, 'x'));
            });
        }
        // The writers must finish before the old sink returns, or some of their lines would miss
        // the socket.
        for (auto& writer : writers) writer.join();
    }
    Log::setSink(previous);
    ::shutdown(fds[1], SHUT_WR);
    // The shutdown ended the stream, which lets the reader return. Its string may be touched only
    // after this join.
    reader.join();
    ::close(fds[0]);
    ::close(fds[1]);

    const std::regex line(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z Info \[com\.quillon\.orvella:General\] thread \d message \d+ x{100})");
    std::size_t count = 0;
    std::size_t start = 0;
    // Each pass takes the text up to the next line break and moves start just past it. Lines mixed
    // together by two threads would fail the pattern.
    for (std::size_t end; (end = received.find('\n', start)) != std::string::npos; start = end + 1, ++count)
        EXPECT_TRUE(std::regex_match(received.substr(start, end - start), line)) << received.substr(start, end - start);
    // Nothing may follow the last line break, so no line was left incomplete.
    EXPECT_EQ(start, received.size());
    EXPECT_EQ(count, std::size_t(kThreads * kMessages));
}

TEST(LogTests, TestSinkMayBeReadWhileOtherThreadsLog)
{
    auto sink = TestLogSink::install();
    std::thread writer([] {
        for (int i = 0; i < 300; ++i) Log::operation().error("failure %d", i);
    });
    std::size_t seen = 0;
    for (int i = 0; i < 50; ++i) {
        const std::size_t now = sink->records().size();
        // Records are only added while the sink is installed, so the count seen by this thread
        // must not go down.
        EXPECT_GE(now, seen);
        seen = now;
    }
    // The exact total of 300 can be expected only once the writer has finished.
    writer.join();
    EXPECT_EQ(sink->messages(LogLevel::Error).size(), 300u);
    EXPECT_TRUE(sink->contains("failure 299"));
}

TEST(LogTests, StateHandlersAnswerOnTheirQueueUntilRemoved)
{
    RunLoop& queue = RunLoop::main();
    int calls = 0;
    // The handler changes a local variable without a lock. That works because it runs on the main
    // run loop, which this test pumps from its own thread.
    const auto daemonHandle = Log::addStateHandler("learnerd State", queue, [&] {
        ++calls;
        return Value::Dictionary{{"Browser", "ON"}};
    });
    const auto otherHandle = Log::addStateHandler("Other", queue, [] { return Value::Dictionary{}; });
    EXPECT_NE(daemonHandle, 0u);
    EXPECT_NE(daemonHandle, otherHandle);
    EXPECT_EQ(Log::stateHandlerTitles(), (std::vector<std::string>{"learnerd State", "Other"}));

    std::vector<std::optional<Value::Dictionary>> answers;
    // An empty optional means that no state was obtained, which differs from a state without keys.
    auto collect = [&](std::optional<Value::Dictionary> state) { answers.push_back(std::move(state)); };
    Log::dumpState("learnerd State", collect);
    EXPECT_EQ(calls, 0);  // only on the handler's queue
    EXPECT_TRUE(answers.empty());
    queue.runUntilIdle();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], (Value::Dictionary{{"Browser", "ON"}}));

    // An unknown title has no queue to wait for, so its answer is there before the run loop is
    // pumped again.
    Log::dumpState("No Such State", collect);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_FALSE(answers[1]);

    Log::dumpState("learnerd State", collect);
    // The request is already posted, yet the removed handler must not run, so calls stays at 1.
    // The requester still gets an answer, an empty one, and is not left waiting.
    Log::removeStateHandler(daemonHandle);  // before the queue gets to it
    queue.runUntilIdle();
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_FALSE(answers[2]);
    EXPECT_EQ(calls, 1);

    // Removing a handle twice, or removing 0, changes nothing: "Other" is still listed. A valid
    // handle is not 0, as checked above.
    Log::removeStateHandler(daemonHandle);
    Log::removeStateHandler(0);
    EXPECT_EQ(Log::stateHandlerTitles(), std::vector<std::string>{"Other"});
    Log::removeStateHandler(otherHandle);
    EXPECT_TRUE(Log::stateHandlerTitles().empty());
}

TEST(LogTests, DumpAllStatesWritesOneLinePerKeyOfEveryState)
{
    auto sink = TestLogSink::install();
    RunLoop& queue = RunLoop::main();
    const auto first = Log::addStateHandler("learnerd State", queue, [] {
        return Value::Dictionary{{"Browser", "OFF"}, {"Reason", "Not configured"}};
    });
    const auto second = Log::addStateHandler("Empty", queue, [] { return Value::Dictionary{}; });
    Log::dumpAllStates();
    // Each handler runs on its queue, so nothing is logged until the run loop turns.
    EXPECT_TRUE(sink->records().empty());
    queue.runUntilIdle();

    const auto lines = sink->messages(LogLevel::Default);
    // The first state has two keys and gives two lines. The second has none but still gets a line,
    // so an empty state can be told from one that was not dumped.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "learnerd State: Browser = " + Value("OFF").description(),
                         "learnerd State: Reason = " + Value("Not configured").description(),
                         "Empty: (empty)",
                     }));
    // State lines are public throughout, so no value turns into "<private>".
    for (const LogRecord& record : sink->records()) EXPECT_EQ(record.publicMessage, record.fullMessage);
    Log::removeStateHandler(first);
    Log::removeStateHandler(second);
}

}  // namespace
