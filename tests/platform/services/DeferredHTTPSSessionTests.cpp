/*
 * Checks that the session made by HTTPSSession::make opens its transfer library lazily, and what
 * callers get when that library cannot be opened. Both tests send requests through fetchOnce,
 * which runs the main loop until idle and returns a copy of what the completion recorded. The
 * first test compares isLoaded and the process's memory map before and after one transfer. The
 * second gives the session a path that does not exist and looks at the errors and the log.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/TestLogSink.h"
#include "platform/services/linux/DeferredHTTPSSession.h"

namespace {

// Whether libcurl is mapped into this process.
bool transferLibraryIsMapped()
{
    std::ifstream maps("/proc/self/maps");
    const std::string text{std::istreambuf_iterator<char>(maps), {}};
    return text.find("libcurl") != std::string::npos;
}

// Counts completions instead of setting a flag, so that a callback run twice shows up as 2.
struct Outcome {
    int completions = 0;
    std::optional<HTTPSResponse> response;
    ErrorPtr error;
};

// One transfer that ends at once, without a connection: the URL is not https.
Outcome fetchOnce(HTTPSSession& session)
{
    // Shared with the completion, which keeps it alive: a callback that came after this function
    // returned would still write to valid memory.
    auto outcome = std::make_shared<Outcome>();
    session.download({.url = *URL::fromString("http://example.invalid/picture.png"), .description = "The picture", .credential = nullptr, .maximumBodySize = 1024, .trustedAnchors = std::nullopt},
                     [outcome](std::optional<HTTPSResponse> response, ErrorPtr error) {
                         ++outcome->completions;
                         outcome->response = std::move(response);
                         outcome->error = std::move(error);
                     });
    // Completions queued on the main loop run here, before the copy below is taken.
    RunLoop::main().runUntilIdle();
    return *outcome;
}

}  // namespace

TEST(DeferredHTTPSSessionTests, TheTransferLibraryIsOpenedAtTheFirstTransferOnly)
{
    std::shared_ptr<HTTPSSession> session = HTTPSSession::make({});
    auto* deferred = dynamic_cast<DeferredHTTPSSession*>(session.get());
    ASSERT_TRUE(deferred);
    EXPECT_FALSE(deferred->isLoaded());
    // The map covers the whole process, so this holds only if nothing that ran earlier in the same
    // test binary has loaded libcurl.
    EXPECT_FALSE(transferLibraryIsMapped());

    const Outcome outcome = fetchOnce(*session);
    EXPECT_TRUE(deferred->isLoaded());
    EXPECT_TRUE(transferLibraryIsMapped());
    // The library's session answered it.
    EXPECT_EQ(outcome.completions, 1);
    // Stops the test here when there is no error, since the next line dereferences it.
    ASSERT_TRUE(outcome.error);
    EXPECT_TRUE(outcome.error->is(kHTTPSErrorDomain, kHTTPSErrorUnsupportedURL)) << outcome.error->description();
}

TEST(DeferredHTTPSSessionTests, ALibraryThatCannotBeOpenedFailsEveryTransferAndIsReportedOnce)
{
    auto sink = TestLogSink::install();
    DeferredHTTPSSession session({}, "/nonexistent/libplatform_https_curl.so");
    // Two attempts separate the two rules: each transfer gets its own completion and error, while
    // the log sink ends up with one error message, not two.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const Outcome outcome = fetchOnce(session);
        EXPECT_EQ(outcome.completions, 1);
        EXPECT_FALSE(outcome.response);
        ASSERT_TRUE(outcome.error);
        EXPECT_TRUE(outcome.error->is(kHTTPSErrorDomain, kHTTPSErrorOther));
        EXPECT_NE(outcome.error->localizedDescription().find("The picture: the transfer library /nonexistent/libplatform_https_curl.so cannot be opened"),
                  std::string::npos)
            << outcome.error->localizedDescription();
    }
    EXPECT_FALSE(session.isLoaded());
    EXPECT_EQ(sink->messages(LogLevel::Error).size(), 1u);
}
