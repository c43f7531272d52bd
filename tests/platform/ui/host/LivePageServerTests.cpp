#include <gtest/gtest.h>
#include <httplib.h>

#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ScreenSnapshot.h"
#include "platform/ui/Window.h"
#include "platform/ui/host/LivePageRenderer.h"
#include "platform/ui/host/LivePageServer.h"
#include "platform/ui/list/ListController.h"
#include "platform/ui/list/Specifier.h"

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
        std::promise<httplib::Result> promise;
        auto done = promise.get_future();
        std::thread worker([&] {
            httplib::Client client("127.0.0.1", server.port());
            client.set_connection_timeout(5);
            client.set_read_timeout(10);
            promise.set_value(send(client));
            // Wakes the loop, which otherwise sleeps until work comes.
            RunLoop::main().execute([] {});
        });
        EXPECT_TRUE(RunLoop::main().runUntil([&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 20.0));
        worker.join();
        return done.get();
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

// A stop that comes before the server's thread has begun to listen still ends it: the host may be
// told to quit at once, and a busy machine may not have run the new thread yet.
TEST(LivePageServerStopTest, AServerStoppedAsSoonAsItHasStartedStops)
{
    for (int attempt = 0; attempt < 20; ++attempt) {
        SCOPED_TRACE(attempt);
        LivePageServer server{Window::make()};
        std::string error;
        ASSERT_TRUE(server.start(0, &error)) << error;
        server.stop();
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
