#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"
#include "platform/orvellakit/task/LMQListenerDelegate.h"
#include "platform/orvellakit/task/RLYTransportDelegate.h"
#include "support/TemporaryDirectory.h"

class LMQListener;
class RLYLMQTransport;

// A stand-in for learnerd as its local clients meet it, for the pane's tests: a socket of its own
// that admits this test's user, a session handshake, and requests of any class the process knows,
// each recorded and answered as the test says (by class: a result, an error, or held open for the
// test to finish, notify or see cancelled). It can post session notifications and drop every
// connection. Main thread only; pump the main run loop for it to act.
class FakeStudentDaemon final : public Object, public RLYTransportDelegate, public LMQListenerDelegate {
public:
    struct Request {
        std::int64_t requestID = 0;
        std::shared_ptr<Object> request;
        std::weak_ptr<RLYLMQTransport> transport;
        bool open = true;
        bool cancelled = false;
        std::string className() const { return request ? std::string(request->className()) : std::string(); }
    };
    using Answer = std::function<void(FakeStudentDaemon& daemon, Request& request)>;

    static std::shared_ptr<FakeStudentDaemon> make();
    ~FakeStudentDaemon() override;
    std::string_view className() const override { return "FakeStudentDaemon"; }

    const std::filesystem::path& socketPath() const { return mSocketPath; }

    // How requests of `className` are answered from now on; without an answer they stay open.
    void answer(std::string className, Answer answer);
    void answerWith(std::string className, Value result, ErrorPtr error = nullptr);
    void hold(std::string className) { mAnswers.erase(className); }

    void finish(Request& request, Value result, ErrorPtr error = nullptr);
    void notify(Request& request, std::string name, Value::Dictionary userInfo = {});
    void postSessionNotification(std::string name, Value::Dictionary userInfo = {});
    // Closes every connection, as a daemon that stopped would.
    void dropConnections();

    // Every request received, in order.
    const std::deque<Request>& requests() const { return mRequests; }
    std::vector<Request*> requestsOf(std::string_view className);
    std::size_t countOf(std::string_view className) { return requestsOf(className).size(); }
    // The latest request of the class, or nullptr.
    Request* last(std::string_view className);
    std::size_t connectionCount() const { return mTransports.size(); }
    std::size_t handshakeCount() const { return mHandshakes; }

    bool shouldAcceptNewConnection(LMQListener& listener, const std::shared_ptr<LMQConnection>& connection) override;
    void didReceiveMessage(RLYTransport& transport, const RLYWireMessage& message) override;
    void didInterruptWithError(RLYTransport& transport, const ErrorPtr& error) override;

private:
    FakeStudentDaemon();
    void take(const std::shared_ptr<LMQConnection>& connection);

    TemporaryDirectory mRoot;
    std::filesystem::path mSocketPath;
    std::shared_ptr<LMQListener> mListener;
    std::vector<std::shared_ptr<RLYLMQTransport>> mTransports;
    std::map<std::string, Answer, std::less<>> mAnswers;
    std::deque<Request> mRequests;
    std::size_t mHandshakes = 0;
};
