#include "platform/ui/host/LivePageServer.h"

#include <httplib.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <vector>

#include "platform/foundation/HexString.h"
#include "platform/foundation/RunLoop.h"
#include "platform/services/linux/HTTPServerTaskQueue.h"
#include "platform/services/linux/HTTPServerThread.h"
#include "platform/services/linux/httplib/DeadlineHTTPServer.h"
#include "platform/ui/ScreenDriver.h"
#include "platform/ui/ScreenSnapshot.h"
#include "platform/ui/Window.h"
#include "platform/ui/host/LivePageRenderer.h"

namespace {

std::string randomToken()
{
    Value::Data bytes(16);
    if (RAND_bytes(bytes.data(), int(bytes.size())) != 1) return {};
    return hexString(bytes);
}

bool sameSecret(const std::string& given, const std::string& expected)
{
    return given.size() == expected.size() && CRYPTO_memcmp(given.data(), expected.data(), expected.size()) == 0;
}

std::string cookieValue(const httplib::Request& request, std::string_view name)
{
    const std::string header = request.get_header_value("Cookie");
    std::size_t start = 0;
    while (start < header.size()) {
        std::size_t end = header.find(';', start);
        if (end == std::string::npos) end = header.size();
        std::string_view part(header.data() + start, end - start);
        while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
        if (part.size() > name.size() && part.substr(0, name.size()) == name && part[name.size()] == '=')
            return std::string(part.substr(name.size() + 1));
        start = end + 1;
    }
    return {};
}

// Runs `work` on the main run loop and waits for it; nullopt when the loop did not get to it in
// time, or when `queued` hops are waiting for it already (`limit` or more).
template <class Result>
std::optional<Result> onMainThread(const std::function<Result()>& work, std::chrono::seconds timeout,
                                   const std::shared_ptr<std::atomic<std::size_t>>& queued, std::size_t limit)
{
    for (std::size_t count = queued->load(); ;) {
        if (count >= std::max<std::size_t>(1, limit)) return std::nullopt;
        if (queued->compare_exchange_weak(count, count + 1)) break;
    }
    auto promise = std::make_shared<std::promise<Result>>();
    auto future = promise->get_future();
    RunLoop::main().execute([promise, work, queued] {
        queued->fetch_sub(1);
        promise->set_value(work());
    });
    if (future.wait_for(timeout) != std::future_status::ready) return std::nullopt;
    return future.get();
}

bool parseNumber(const httplib::Request& request, const char* name, int& out)
{
    if (!request.has_param(name)) return false;
    const std::string text = request.get_param_value(name);
    if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    out = std::stoi(text);
    return true;
}

}  // namespace

LivePageServer::LivePageServer(std::shared_ptr<Window> window, std::string token, Limits limits)
    : mWindow(std::move(window)), mToken(token.empty() ? randomToken() : std::move(token)), mLimits(limits)
{
}

LivePageServer::LivePageServer(std::shared_ptr<Window> window) : LivePageServer(std::move(window), {}, Limits{}) {}

LivePageServer::~LivePageServer() { stop(); }

std::string LivePageServer::startURL() const { return "http://127.0.0.1:" + std::to_string(mPort) + "/?token=" + mToken; }

bool LivePageServer::start(int port, std::string* error)
{
    const auto fail = [&](std::string why) {
        if (error) *error = std::move(why);
        mServer.reset();
        return false;
    };
    if (mToken.size() < 32) return fail("no access token could be made");
    const Limits limits = mLimits;
    mServer = std::make_unique<DeadlineHTTPServer>(DeadlineHTTPServer::Options{.listener = "the pane's live page", .requestTimeout = limits.requestTimeout.count(), .configureContext = {}});
    mServer->new_task_queue = [limits] { return new HTTPServerTaskQueue(static_cast<std::size_t>(std::max(1, limits.threads)), static_cast<std::size_t>(std::max(1, limits.queuedConnections))); };
    mServer->set_read_timeout(limits.readTimeout);
    mServer->set_write_timeout(limits.writeTimeout);
    mServer->set_keep_alive_timeout(limits.keepAliveTimeout.count());
    mServer->set_keep_alive_max_count(limits.keepAliveRequests);
    mServer->set_payload_max_length(limits.maximumBody);
    installRoutes();
    if (port == 0) {
        mPort = mServer->bind_to_any_port("127.0.0.1");
        if (mPort <= 0) return fail("cannot bind 127.0.0.1");
    } else {
        if (!mServer->bind_to_port("127.0.0.1", port)) return fail("cannot bind 127.0.0.1:" + std::to_string(port));
        mPort = port;
    }
    mListening = std::make_unique<HTTPServerThread>();
    mListening->start(*mServer);
    return true;
}

void LivePageServer::stop()
{
    if (!mServer) return;
    if (mListening) mListening->stop();
    mListening.reset();
    mServer.reset();
}

void LivePageServer::installRoutes()
{
    auto& server = *mServer;
    server.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
        const std::string host = request.get_header_value("Host");
        const std::string port = std::to_string(mPort);
        if (host != "127.0.0.1:" + port && host != "localhost:" + port) {
            response.status = 421;
            response.set_content("This page is served for 127.0.0.1:" + port + " only.\n", "text/plain; charset=utf-8");
            return httplib::Server::HandlerResponse::Handled;
        }
        const std::string fromCookie = cookieValue(request, kCookieName);
        const bool fromQuery = request.method == "GET" && request.path == "/" && sameSecret(request.get_param_value("token"), mToken);
        if (!sameSecret(fromCookie, mToken) && !fromQuery) {
            response.status = 403;
            response.set_content("Open the address settings-host printed at start.\n", "text/plain; charset=utf-8");
            return httplib::Server::HandlerResponse::Handled;
        }
        if (request.method == "POST") {
            // Only the page itself may act: a form posted from another site carries its own origin.
            const std::string from = request.get_header_value("Origin");
            if (!from.empty() && from != "http://" + host) {
                response.status = 403;
                response.set_content("Actions come from the page only.\n", "text/plain; charset=utf-8");
                return httplib::Server::HandlerResponse::Handled;
            }
        }
        response.set_header("Cache-Control", "no-store");
        response.set_header("X-Frame-Options", "DENY");
        response.set_header("Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'; form-action 'self'; frame-ancestors 'none'");
        // Same-origin, not none: with no referrer at all the browser sends "Origin: null" with the forms.
        response.set_header("Referrer-Policy", "same-origin");
        return httplib::Server::HandlerResponse::Unhandled;
    });

    const auto page = [this](httplib::Response& response, const std::string& notice, int status) {
        const auto html = onMainThread<std::string>(
            [window = mWindow, notice] { return LivePageRenderer::html(ScreenSnapshot::capture(*window), notice); }, mLimits.mainThreadTimeout, mQueuedMainThreadWork, mLimits.queuedMainThreadWork);
        if (!html) {
            response.status = 503;
            response.set_content("The pane does not answer.\n", "text/plain; charset=utf-8");
            return;
        }
        response.status = status;
        response.set_content(*html, "text/html; charset=utf-8");
    };

    server.Get("/", [this, page](const httplib::Request& request, httplib::Response& response) {
        if (request.has_param("token")) {
            // The token moves into a cookie and out of the address bar.
            response.set_header("Set-Cookie", std::string(kCookieName) + "=" + mToken + "; Path=/; HttpOnly; SameSite=Strict");
            response.set_redirect("/", 303);
            return;
        }
        page(response, {}, 200);
    });
    server.Get("/snapshot.txt", [this](const httplib::Request&, httplib::Response& response) {
        const auto text = onMainThread<std::string>([window = mWindow] { return ScreenSnapshot::text(*window); }, mLimits.mainThreadTimeout, mQueuedMainThreadWork, mLimits.queuedMainThreadWork);
        if (!text) {
            response.status = 503;
            return;
        }
        response.set_content(*text, "text/plain; charset=utf-8");
    });
    server.Post("/action", [this, page](const httplib::Request& request, httplib::Response& response) {
        static const std::map<std::string, ScreenDriver::Action::Kind> kinds{
            {"tap", ScreenDriver::Action::Kind::TapRow},        {"back", ScreenDriver::Action::Kind::Back},
            {"left", ScreenDriver::Action::Kind::LeftButton},   {"right", ScreenDriver::Action::Kind::RightButton},
            {"alert", ScreenDriver::Action::Kind::AlertButton}, {"type", ScreenDriver::Action::Kind::Type}};
        const auto kind = kinds.find(request.get_param_value("kind"));
        ScreenDriver::Action action;
        bool valid = kind != kinds.end();
        if (valid) {
            action.kind = kind->second;
            if (action.kind == ScreenDriver::Action::Kind::TapRow || action.kind == ScreenDriver::Action::Kind::Type)
                valid = parseNumber(request, "section", action.section) && parseNumber(request, "row", action.row);
            if (valid && (action.kind == ScreenDriver::Action::Kind::AlertButton || action.kind == ScreenDriver::Action::Kind::Type))
                valid = parseNumber(request, "index", action.index);
            if (valid && action.kind == ScreenDriver::Action::Kind::Type) {
                action.text = request.get_param_value("text");
                valid = action.text.size() <= mLimits.maximumText;
            }
        }
        if (!valid) {
            page(response, "That action is not understood.", 400);
            return;
        }
        const auto why = onMainThread<std::string>(
            [window = mWindow, action] {
                std::string reason;
                return ScreenDriver::perform(*window, action, &reason) ? std::string() : reason;
            },
            mLimits.mainThreadTimeout, mQueuedMainThreadWork, mLimits.queuedMainThreadWork);
        if (!why) {
            response.status = 503;
            response.set_content("The pane does not answer.\n", "text/plain; charset=utf-8");
            return;
        }
        if (!why->empty()) {
            page(response, "Not done: " + *why + ".", 409);
            return;
        }
        response.set_redirect("/", 303);
    });
}
