#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/ssl.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include "platform/foundation/ManualClock.h"
#include "platform/foundation/TestLogSink.h"
#include "platform/orvellakit/task/RLYTLSConnection.h"
#include "platform/services/HTTPSServer.h"
#include "platform/services/linux/HTTPRequestWatchdog.h"
#include "support/Eventually.h"
#include "support/LoopbackClient.h"
#include "support/TestCertificateAuthority.h"

namespace {

// Whether the server library is mapped into this process.
bool serverLibraryIsMapped()
{
    std::ifstream maps("/proc/self/maps");
    const std::string text{std::istreambuf_iterator<char>(maps), {}};
    return text.find(kHTTPSServerLibraryFileName) != std::string::npos;
}

HTTPSServerConfiguration configurationSettingUpContextWith(bool outcome, int* calls)
{
    HTTPSServerConfiguration configuration;
    configuration.configureContext = [outcome, calls](SSL_CTX&) {
        ++*calls;
        return outcome;
    };
    configuration.handler = [](const HTTPSServerRequest&, HTTPSServerResponse&) {};
    return configuration;
}

}  // namespace

TEST(HTTPSServerTests, TheServerLibraryIsOpenedByTheFirstServerOnly)
{
    EXPECT_FALSE(serverLibraryIsMapped());
    int calls = 0;
    std::string failure;
    std::unique_ptr<HTTPSServer> server = HTTPSServer::make(configurationSettingUpContextWith(true, &calls), failure);
    ASSERT_TRUE(server) << failure;
    EXPECT_TRUE(serverLibraryIsMapped());
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(server->isValid());
    EXPECT_GT(server->bindToAnyPort("127.0.0.1"), 0);
}

TEST(HTTPSServerTests, AContextThatCannotBeSetUpMakesAnInvalidServer)
{
    int calls = 0;
    std::string failure;
    std::unique_ptr<HTTPSServer> server = HTTPSServer::make(configurationSettingUpContextWith(false, &calls), failure);
    ASSERT_TRUE(server) << failure;
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(server->isValid());
}

std::size_t openDescriptors()
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

// A server bound and then dropped without serving, as a hosting that cannot name its files drops
// it, closes its port.
TEST(HTTPSServerTests, AServerBoundButNeverStartedClosesItsPortWhenDropped)
{
    int calls = 0;
    std::string failure;
    // The library and the TLS library are set up first.
    ASSERT_TRUE(HTTPSServer::make(configurationSettingUpContextWith(true, &calls), failure)) << failure;
    const std::size_t before = openDescriptors();
    std::unique_ptr<HTTPSServer> server = HTTPSServer::make(configurationSettingUpContextWith(true, &calls), failure);
    ASSERT_TRUE(server) << failure;
    ASSERT_GT(server->bindToAnyPort("127.0.0.1"), 0);
    EXPECT_EQ(openDescriptors(), before + 1);
    server.reset();
    EXPECT_EQ(openDescriptors(), before);
}

// The caller's set-up starts from a context without compression or resumption on renegotiation,
// as cpp-httplib's own TLS server gives it, whatever versions it allows.
TEST(HTTPSServerTests, TheCallersSetUpStartsFromAContextWithoutCompressionOrRenegotiatedResumption)
{
    std::uint64_t options = 0;
    HTTPSServerConfiguration configuration;
    configuration.configureContext = [&options](SSL_CTX& context) {
        options = SSL_CTX_get_options(&context);
        return true;
    };
    configuration.handler = [](const HTTPSServerRequest&, HTTPSServerResponse&) {};
    std::string failure;
    std::unique_ptr<HTTPSServer> server = HTTPSServer::make(std::move(configuration), failure);
    ASSERT_TRUE(server) << failure;
    EXPECT_NE(options & SSL_OP_NO_COMPRESSION, 0u);
    EXPECT_NE(options & SSL_OP_NO_SESSION_RESUMPTION_ON_RENEGOTIATION, 0u);
}

TEST(HTTPSServerTests, ALibraryThatCannotBeOpenedIsNamedInTheFailure)
{
    int calls = 0;
    std::string failure;
    EXPECT_FALSE(HTTPSServer::make(configurationSettingUpContextWith(true, &calls), failure, "/nonexistent/libplatform_https_server.so"));
    EXPECT_NE(failure.find("the server library /nonexistent/libplatform_https_server.so cannot be opened"), std::string::npos) << failure;
    EXPECT_EQ(calls, 0);
}

namespace {

char patternAt(std::size_t offset) { return static_cast<char>(offset % 251); }

// A hosting's server as the daemon sets it up (TLS 1.3, a certificate of the class asked of the
// client), with one worker and one waiting connection, and time on the manual clock.
class HTTPSServerRequestTimeoutTest : public ::testing::Test {
protected:
    static constexpr std::size_t kLargeSize = 8 * 1024 * 1024;

    void SetUp() override
    {
        HTTPSServerConfiguration configuration;
        configuration.configureContext = [this](SSL_CTX& context) {
            return RLYTLSConnection::configureContext(&context, {serverIdentity, {authority.certificate()}}, true) == nullptr;
        };
        configuration.handler = [this](const HTTPSServerRequest& request, HTTPSServerResponse& response) { serve(request, response); };
        configuration.workerThreads = 1;
        configuration.queuedConnections = 1;
        std::string failure;
        server = HTTPSServer::make(std::move(configuration), failure);
        ASSERT_TRUE(server) << failure;
        ASSERT_TRUE(server->isValid());
        port = server->bindToAnyPort("127.0.0.1");
        ASSERT_GT(port, 0);
        server->start({});
    }
    void TearDown() override
    {
        if (!resumed.exchange(true)) resume.set_value();
        server->stop();
    }

    // "/large" is 8 MiB, held halfway once until the test resumes it; anything else is a few bytes.
    void serve(const HTTPSServerRequest& request, HTTPSServerResponse& response)
    {
        response.status = 200;
        if (request.path != "/large") {
            response.contentLength = 5;
            response.provider = [](std::size_t, std::size_t, const HTTPSServerResponse::Write& write) { return write("small", 5); };
            return;
        }
        response.contentLength = kLargeSize;
        response.provider = [this](std::size_t offset, std::size_t length, const HTTPSServerResponse::Write& write) {
            if (offset >= kLargeSize / 2 && !heldHalfway.exchange(true)) {
                halfway.set_value();
                resume.get_future().wait();
            }
            std::string chunk(std::min<std::size_t>(length, 64 * 1024), '\0');
            for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = patternAt(offset + i);
            return write(chunk.data(), chunk.size());
        };
    }

    // A GET by one of the class's teachers, as a download would send it.
    httplib::Result get(const std::string& path) const
    {
        httplib::SSLClient client("127.0.0.1", port, teacher->certificate()->x509(), teacher->privateKey());
        client.enable_server_certificate_verification(false);
        client.set_connection_timeout(10);
        client.set_read_timeout(20);
        return client.Get(path.c_str());
    }

    std::shared_ptr<ManualClock> clock = ManualClock::install();
    TestCertificateAuthority authority;
    std::shared_ptr<const Identity> serverIdentity = authority.issue("tablet");
    std::shared_ptr<const Identity> teacher = authority.issue("leader: Ms Math");
    std::unique_ptr<HTTPSServer> server;
    int port = 0;
    std::atomic<bool> heldHalfway{false};
    std::promise<void> halfway;
    std::promise<void> resume;
    std::atomic<bool> resumed{false};
};

// The time-out bounds the request, not the answer: a download that takes longer goes on whole.
TEST_F(HTTPSServerRequestTimeoutTest, ADownloadLongerThanTheRequestTimeOutIsSentWhole)
{
    auto fetched = std::async(std::launch::async, [this] { return get("/large"); });
    ASSERT_EQ(halfway.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    clock->advance(60);
    EXPECT_EQ(HTTPRequestWatchdog::shared().cutOverdue(), 0u);
    EXPECT_EQ(HTTPRequestWatchdog::shared().armedCount(), 0u);
    resumed = true;
    resume.set_value();

    const httplib::Result result = fetched.get();
    ASSERT_TRUE(result) << httplib::to_string(result.error());
    EXPECT_EQ(result->status, 200);
    ASSERT_EQ(result->body.size(), kLargeSize);
    std::size_t mismatches = 0;
    for (std::size_t i = 0; i < kLargeSize; ++i) mismatches += result->body[i] != patternAt(i);
    EXPECT_EQ(mismatches, 0u);
}

// A peer that sends its handshake a byte at a time, each well within the read time-out, is cut
// when the request time-out passes, and the server's one worker serves the next client.
TEST_F(HTTPSServerRequestTimeoutTest, APeerThatDripsItsHandshakeIsCutAtTheRequestTimeOutAndTheWorkerServesTheNext)
{
    auto log = TestLogSink::install();
    LoopbackClient slow(port);
    // The first byte of a TLS record: a handshake.
    slow.send("\x16");
    ASSERT_TRUE(eventually([] { return HTTPRequestWatchdog::shared().armedCount() == 1; }));

    clock->advance(9.9);
    EXPECT_EQ(HTTPRequestWatchdog::shared().cutOverdue(), 0u);
    slow.send("\x03");
    clock->advance(0.1);
    EXPECT_EQ(HTTPRequestWatchdog::shared().cutOverdue(), 1u);
    EXPECT_TRUE(slow.endsWithoutAnswer());
    EXPECT_TRUE(log->contains("Cutting a connection to the resource hosting: its request did not arrive whole within 10 s"));

    const httplib::Result result = get("/small");
    ASSERT_TRUE(result) << httplib::to_string(result.error());
    EXPECT_EQ(result->status, 200);
    EXPECT_EQ(result->body, "small");
}

// A stop that comes before the server's thread has begun to listen still ends it, and the port
// is closed.
TEST(HTTPSServerStopTests, AServerStoppedAsSoonAsItHasStartedStops)
{
    for (int attempt = 0; attempt < 20; ++attempt) {
        SCOPED_TRACE(attempt);
        int calls = 0;
        std::string failure;
        std::unique_ptr<HTTPSServer> server = HTTPSServer::make(configurationSettingUpContextWith(true, &calls), failure);
        ASSERT_TRUE(server) << failure;
        const int port = server->bindToAnyPort("127.0.0.1");
        ASSERT_GT(port, 0);
        std::atomic<bool> ended{false};
        server->start([&] { ended = true; });
        // As the hosting asks from its run loop, or waiting.
        if (attempt % 2)
            while (!server->requestStop()) std::this_thread::yield();
        server->stop();
        EXPECT_TRUE(ended);
        EXPECT_FALSE(LoopbackClient::isAccepted(port));
    }
}

}  // namespace
