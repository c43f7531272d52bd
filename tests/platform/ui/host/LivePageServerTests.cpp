#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/ManualClock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/TestLogSink.h"
#include "platform/services/linux/HTTPRequestWatchdog.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ScreenSnapshot.h"
#include "platform/ui/Window.h"
#include "platform/ui/host/LivePageRenderer.h"
#include "platform/ui/host/LivePageServer.h"
#include "platform/ui/list/ListController.h"
#include "platform/ui/list/Specifier.h"
#include "support/Eventually.h"
#include "support/LoopbackClient.h"

namespace {

// A screen whose texts come from elsewhere: a class name a teacher chose.
class HostileScreen final : public ListController {
public:
    static std::shared_ptr<HostileScreen> make() { return std::shared_ptr<HostileScreen>(new HostileScreen()); }
    std::string_view className() const override { return "HostileScreen"; }
    std::vector<std::shared_ptr<Specifier>> buildSpecifiers() override
    {
        auto group = Specifier::group("CLASSES <b>");
        group->setFooterText("\" onmouseover=\"alert(2)");
        auto row = Specifier::make("<script>alert(1)</script> & Co", Specifier::Kind::Button);
        row->setButtonAction(sharedAs<Object>(), [](Object& target, Specifier&) {
            auto alert = AlertController::make("Tapped", std::nullopt);
            alert->addAction({"OK", AlertController::ActionStyle::Default, {}});
            static_cast<HostileScreen&>(target).presentViewController(alert, true);
        });
        return {group, row};
    }
};

// Runs `work` on a thread of its own while this one, the main thread, runs the loop.
template <class Work>
auto whileTheLoopRuns(Work work)
{
    // Set before the loop is woken: the future itself is ready only once the thread has returned,
    // after the wake, and the loop would sleep out its guard.
    std::atomic<bool> finished = false;
    auto done = std::async(std::launch::async, [&] {
        auto result = work();
        finished = true;
        // Wakes the loop, which otherwise sleeps until work comes.
        RunLoop::main().execute([] {});
        return result;
    });
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return finished.load(); }, 20.0));
    return done.get();
}

class LivePageServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window->setRootViewController(NavigationController::make(HostileScreen::make()));
        std::string error;
        ASSERT_TRUE(server.start(0, &error)) << error;
        ASSERT_GT(server.port(), 0);
    }

    // One request from another thread while this one, the main thread, runs the loop.
    httplib::Result request(const std::function<httplib::Result(httplib::Client&)>& send)
    {
        return whileTheLoopRuns([&] {
            httplib::Client client("127.0.0.1", server.port());
            client.set_connection_timeout(5);
            client.set_read_timeout(10);
            return send(client);
        });
    }
    httplib::Headers withCookie(httplib::Headers headers = {})
    {
        headers.emplace("Cookie", std::string(LivePageServer::kCookieName) + "=" + server.token());
        return headers;
    }

    std::shared_ptr<Window> window = Window::make();
    LivePageServer server{window};
};

TEST_F(LivePageServerTest, EveryRequestNeedsTheTokenAndThisServersOwnHost)
{
    const std::string port = std::to_string(server.port());
    const struct {
        const char* name;
        std::string path;
        httplib::Headers headers;
        int status;
    } cases[] = {
        {"no token", "/", {}, 403},
        {"another token", "/", {{"Cookie", std::string(LivePageServer::kCookieName) + "=" + std::string(32, 'a')}}, 403},
        {"a token in the query of another path", "/snapshot.txt?token=" + server.token(), {}, 403},
        {"another host", "/snapshot.txt", withCookie({{"Host", "attacker.example:" + port}}), 421},
        {"the right host on another port", "/snapshot.txt", withCookie({{"Host", "127.0.0.1:1"}}), 421},
        {"cookie", "/snapshot.txt", withCookie(), 200},
        {"localhost", "/snapshot.txt", withCookie({{"Host", "localhost:" + port}}), 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = request([&](httplib::Client& client) { return client.Get(c.path, c.headers); });
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, c.status);
    }
}

TEST_F(LivePageServerTest, TheStartAddressSetsTheCookieAndLeavesTheAddressBar)
{
    const auto result = request([&](httplib::Client& client) { return client.Get("/?token=" + server.token()); });
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 303);
    EXPECT_EQ(result->get_header_value("Location"), "/");
    EXPECT_EQ(result->get_header_value("Set-Cookie"),
              std::string(LivePageServer::kCookieName) + "=" + server.token() + "; Path=/; HttpOnly; SameSite=Strict");
    EXPECT_EQ(server.startURL(), "http://127.0.0.1:" + std::to_string(server.port()) + "/?token=" + server.token());
}

TEST_F(LivePageServerTest, TextsFromElsewhereAreEscapedInThePage)
{
    const auto result = request([&](httplib::Client& client) { return client.Get("/", withCookie()); });
    ASSERT_TRUE(result);
    ASSERT_EQ(result->status, 200);
    const std::string& page = result->body;
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_EQ(page.find("<b>"), std::string::npos);
    EXPECT_EQ(page.find("\" onmouseover"), std::string::npos);
    EXPECT_NE(page.find("&lt;script&gt;alert(1)&lt;/script&gt; &amp; Co"), std::string::npos);
    EXPECT_NE(page.find("CLASSES &lt;b&gt;"), std::string::npos);
    EXPECT_NE(page.find("&quot; onmouseover=&quot;alert(2)"), std::string::npos);
    EXPECT_NE(result->get_header_value("Content-Security-Policy").find("default-src 'none'"), std::string::npos);
}

TEST_F(LivePageServerTest, AnActionFromThePageActsOnTheScreenAndOneFromElsewhereIsRefused)
{
    const std::string port = std::to_string(server.port());
    const httplib::Params tap{{"kind", "tap"}, {"section", "0"}, {"row", "0"}};
    const auto foreign = request([&](httplib::Client& client) {
        return client.Post("/action", withCookie({{"Origin", "http://attacker.example"}}), tap);
    });
    ASSERT_TRUE(foreign);
    EXPECT_EQ(foreign->status, 403);
    EXPECT_EQ(ScreenSnapshot::text(*window).find("alert \"Tapped\""), std::string::npos);

    const auto odd = request([&](httplib::Client& client) {
        return client.Post("/action", withCookie(), httplib::Params{{"kind", "tap"}, {"section", "-1"}, {"row", "0"}});
    });
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->status, 400);

    const auto own = request([&](httplib::Client& client) {
        return client.Post("/action", withCookie({{"Origin", "http://127.0.0.1:" + port}}), tap);
    });
    ASSERT_TRUE(own);
    EXPECT_EQ(own->status, 303);
    EXPECT_NE(ScreenSnapshot::text(*window).find("alert \"Tapped\"\n  action \"OK\"\n"), std::string::npos);

    // Under the alert the row cannot be reached.
    const auto covered = request([&](httplib::Client& client) { return client.Post("/action", withCookie(), tap); });
    ASSERT_TRUE(covered);
    EXPECT_EQ(covered->status, 409);
    EXPECT_NE(covered->body.find("Not done: an alert is on screen."), std::string::npos);
}

TEST(LivePageRendererTests, EscapesEveryCharacterThatEndsATextOrAnAttribute)
{
    EXPECT_EQ(LivePageRenderer::escaped("<a href='x'>\"&\"</a>"), "&lt;a href=&#39;x&#39;&gt;&quot;&amp;&quot;&lt;/a&gt;");
}

// A stop that comes before the server's thread has begun to listen still ends it, and closes the
// port: the host may be told to quit at once, and a busy machine may not have run the new thread
// yet.
TEST(LivePageServerStopTest, AServerStoppedAsSoonAsItHasStartedStops)
{
    for (int attempt = 0; attempt < 20; ++attempt) {
        SCOPED_TRACE(attempt);
        LivePageServer server{Window::make()};
        std::string error;
        ASSERT_TRUE(server.start(0, &error)) << error;
        server.stop();
        EXPECT_FALSE(LoopbackClient::isAccepted(server.port()));
    }
}

}  // namespace

namespace {

// While the main run loop is stalled, requests that gave up waiting for it leave their hops
// queued, but never more than the limit: the rest are answered 503 at once, and the queue drains
// once the loop runs.
TEST(LivePageServerStalledLoopTests, AStalledMainLoopGetsNoMoreThanTheQueuedWorkLimit)
{
    auto window = Window::make();
    window->setRootViewController(NavigationController::make(HostileScreen::make()));
    LivePageServer::Limits limits;
    limits.mainThreadTimeout = std::chrono::seconds(0);
    limits.queuedMainThreadWork = 3;
    LivePageServer server(window, {}, limits);
    std::string error;
    ASSERT_TRUE(server.start(0, &error)) << error;

    // This thread, the main one, does not run the loop while it waits for the answers.
    httplib::Client client("127.0.0.1", server.port());
    client.set_read_timeout(10);
    const httplib::Headers cookie{{"Cookie", std::string(LivePageServer::kCookieName) + "=" + server.token()}};
    for (int i = 0; i < 8; ++i) {
        const auto result = i % 2 ? client.Get("/", cookie) : client.Get("/snapshot.txt", cookie);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 503);
        EXPECT_EQ(server.queuedMainThreadWork(), std::min<std::size_t>(i + 1, 3));
    }
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(server.queuedMainThreadWork(), 0U);
    server.stop();
}

}  // namespace

namespace {

// The page with one serving thread, and time on the manual clock.
class LivePageServerRequestTimeoutTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window->setRootViewController(NavigationController::make(HostileScreen::make()));
        std::string error;
        ASSERT_TRUE(server.start(0, &error)) << error;
    }

    static LivePageServer::Limits oneThread()
    {
        LivePageServer::Limits limits;
        limits.threads = 1;
        limits.queuedConnections = 1;
        return limits;
    }
    std::string snapshotRequest() const
    {
        return "GET /snapshot.txt HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) + "\r\nCookie: " +
               std::string(LivePageServer::kCookieName) + "=" + server.token() + "\r\n\r\n";
    }

    std::shared_ptr<ManualClock> clock = ManualClock::install();
    std::shared_ptr<Window> window = Window::make();
    LivePageServer server{window, {}, oneThread()};
};

TEST_F(LivePageServerRequestTimeoutTest, ARequestThatDripsInIsCutAtTheRequestTimeOutAndTheWorkerServesTheNext)
{
    auto log = TestLogSink::install();
    LoopbackClient slow(server.port());
    const std::string request = snapshotRequest();
    slow.send(request.substr(0, 20));
    ASSERT_TRUE(eventually([] { return HTTPRequestWatchdog::shared().armedCount() == 1; }));
    clock->advance(9.9);
    EXPECT_EQ(HTTPRequestWatchdog::shared().cutOverdue(), 0u);
    slow.send(request.substr(20, 20));
    clock->advance(0.1);
    EXPECT_EQ(HTTPRequestWatchdog::shared().cutOverdue(), 1u);
    EXPECT_TRUE(slow.endsWithoutAnswer());
    EXPECT_TRUE(log->contains("Cutting a connection to the pane's live page: its request did not arrive whole within 10 s"));

    LoopbackClient next(server.port());
    const std::string answer = whileTheLoopRuns([&] {
        next.send(request);
        return next.answer();
    });
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answer;
}

// A request line without end is not kept growing until the time-out: past what a request may
// take its connection ends (the peer's sending fails), and the one worker serves the next.
TEST_F(LivePageServerRequestTimeoutTest, ARequestLineWithoutEndEndsItsConnectionAtTheRequestSizeLimit)
{
    const int endless = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(endless, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(server.port()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(endless, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Far more than any buffer between the two ends holds: a server that kept reading takes it all.
    constexpr std::size_t kEndlessBytes = 256 * 1024 * 1024;
    const std::string chunk(64 * 1024, 'a');
    std::size_t sent = 0;
    bool refused = ::send(endless, "GET /", 5, MSG_NOSIGNAL) != 5;
    while (!refused && sent < kEndlessBytes) {
        const ssize_t wrote = ::send(endless, chunk.data(), chunk.size(), MSG_NOSIGNAL);
        if (wrote <= 0) refused = true;
        else sent += static_cast<std::size_t>(wrote);
    }
    ::close(endless);
    EXPECT_TRUE(refused) << sent << " bytes of one request line were taken";
    EXPECT_LT(sent, std::size_t{64} * 1024 * 1024);

    LoopbackClient next(server.port());
    const std::string request = snapshotRequest();
    const std::string answer = whileTheLoopRuns([&] {
        next.send(request);
        return next.answer();
    });
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answer;
}

// Each request on a kept-alive connection has the whole time-out from the answer before; the
// answers themselves are not bounded by it.
TEST_F(LivePageServerRequestTimeoutTest, AKeptAliveConnectionHasTheTimeOutAgainForEachRequest)
{
    LoopbackClient client(server.port());
    const std::string request = snapshotRequest();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const std::string answer = whileTheLoopRuns([&] {
            client.send(request);
            return client.answer();
        });
        EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answer;
        ASSERT_TRUE(eventually([] { return HTTPRequestWatchdog::shared().armedCount() == 1; }));
        clock->advance(9.9);
        EXPECT_EQ(HTTPRequestWatchdog::shared().cutOverdue(), 0u);
    }
    clock->advance(0.1);
    EXPECT_EQ(HTTPRequestWatchdog::shared().cutOverdue(), 1u);
    EXPECT_TRUE(client.endsWithoutAnswer());
}

// A form near the limit (8 KiB, cpp-httplib's own for forms) is read whole and acts.
TEST_F(LivePageServerTest, ALargeFormWithinTheBodyLimitIsReadWholeAndActs)
{
    const std::string origin = "http://127.0.0.1:" + std::to_string(server.port());
    httplib::Params form{{"kind", "tap"}, {"section", "0"}, {"row", "0"}, {"padding", std::string(7 * 1024, 'x')}};
    const auto result = request([&](httplib::Client& client) {
        return client.Post("/action", withCookie({{"Origin", origin}}), form);
    });
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 303);
    EXPECT_NE(ScreenSnapshot::text(*window).find("Tapped"), std::string::npos) << ScreenSnapshot::text(*window);
}

}  // namespace
