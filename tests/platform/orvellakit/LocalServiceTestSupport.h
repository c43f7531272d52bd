#pragma once

// A live local service for tests: a listener on a socket in a temporary directory, admitting by a
// policy written there as the daemon does (the three steps of its admission), a small task server
// that serves one test request class by the action it names, and a configuration object that
// echoes calls. Also a raw client that writes whatever bytes a test gives it.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/Codable.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/RunLoop.h"
#include "platform/orvellakit/task/LMQConnection.h"
#include "platform/orvellakit/task/LMQExportedInterface.h"
#include "platform/orvellakit/task/LMQListener.h"
#include "platform/orvellakit/task/LMQListenerDelegate.h"
#include "platform/orvellakit/task/RLYError.h"
#include "platform/orvellakit/task/RLYFraming.h"
#include "platform/orvellakit/task/RLYLMQTransport.h"
#include "platform/orvellakit/task/RLYTransportDelegate.h"
#include "platform/orvellakit/task/RLYUnknownRequest.h"
#include "platform/orvellakit/task/RLYWireMessage.h"
#include "support/TemporaryDirectory.h"

namespace localservice {

inline constexpr std::string_view kAccess = "com.quillon.learnerd-access";
inline constexpr std::string_view kConfiguration = "com.quillon.learnerd.configuration";

// Pumps the main run loop until `predicate` holds; the time is only a guard.
inline bool pump(const std::function<bool()>& predicate)
{
    return RunLoop::main().runUntil(predicate, 5.0);
}

// What the test server serves: the action says how.
class TestRequest : public Codable<TestRequest> {
public:
    static constexpr std::string_view kClassName = "LMQTestRequest";
    std::string action;
    std::string text;
    static const auto& codableFields()
    {
        static constexpr CodableFields fields{field("action", &TestRequest::action), field("text", &TestRequest::text)};
        return fields;
    }
};

class TestResult : public Codable<TestResult> {
public:
    static constexpr std::string_view kClassName = "LMQTestResult";
    std::string text;
    static const auto& codableFields()
    {
        static constexpr CodableFields fields{field("text", &TestResult::text)};
        return fields;
    }
};

inline const ClassRegistration<TestRequest> testRequestRegistration;
inline const ClassRegistration<TestResult> testResultRegistration;

inline std::shared_ptr<TestRequest> makeRequest(std::string action, std::string text = {})
{
    auto request = std::make_shared<TestRequest>();
    request->action = std::move(action);
    request->text = std::move(text);
    return request;
}

inline Value result(std::string text)
{
    auto made = std::make_shared<TestResult>();
    made->text = std::move(text);
    return Value(made);
}

inline const Value::Dictionary kServerUserInfo{{"OVKTaskServerBaseStudentIdentifierUserInfoKey", Value("student-1")}};

// Serves LMQTestRequest, on the main thread:
//   "echo"       ends with a result holding the request's text
//   "fail"       ends with an error of "LMQTestDomain" 42
//   "progress"   reports 1 of 3, posts "halfway", then ends with a result
//   "wait"       stays open until cancelled (ends with RLY 404) or sent "finish"; echoes other notifications
//   "invalidate" ends the session with RLY 4
//   "end"        ends the session with no error
//   "drop"       closes the connection without a word
//   "flood"      sends large notifications until its queue is full
//   "pause"      ends with a result, and stops reading the connection (see resumeReading)
// A request of a class it does not serve ends with RLY 403 and the class name.
class TestTaskServer : public Object, public RLYTransportDelegate {
public:
    static std::shared_ptr<TestTaskServer> make() { return std::make_shared<TestTaskServer>(); }

    void take(const std::shared_ptr<LMQConnection>& connection)
    {
        auto transport = RLYLMQTransport::make(connection);
        transport->setDelegate(std::static_pointer_cast<TestTaskServer>(shared_from_this()));
        transport->setAllowedClasses({"LMQTestRequest", "LMQTestResult"});
        transport->resume();
        transports.push_back(transport);
    }

    void didReceiveMessage(RLYTransport& transport, const RLYWireMessage& message) override
    {
        auto& lmq = static_cast<RLYLMQTransport&>(transport);
        received.push_back(message);
        using Kind = RLYWireMessage::Kind;
        switch (message.kind) {
        case Kind::Handshake:
            handshakes.push_back(message);
            lmq.sendMessage(RLYWireMessage::makeHandshakeReply(message.sessionUUID.value_or(UUID::random()), kServerUserInfo));
            return;
        case Kind::Request: serve(lmq, message); return;
        case Kind::Cancel:
            lmq.sendMessage(RLYWireMessage::makeEnd(message.requestID, Value(), RLYErrorWithCodeAndUserInfo(kRLYCancelledErrorCode)));
            return;
        case Kind::RequestNotification:
            if (message.name == "finish")
                lmq.sendMessage(RLYWireMessage::makeEnd(message.requestID, result("finished"), nullptr));
            else
                lmq.sendMessage(RLYWireMessage::makeRequestNotification(message.requestID, "echo:" + message.name, message.userInfo));
            return;
        case Kind::SessionNotification:
            lmq.sendMessage(RLYWireMessage::makeSessionNotification("pong", message.userInfo));
            return;
        default: return;
        }
    }

    void didInterruptWithError(RLYTransport&, const ErrorPtr& error) override { interruptions.push_back(error); }
    // A client that closed its end: kept open (to be answered) when `answersHalfClosed`.
    bool didEndInput(RLYTransport& transport) override
    {
        inputEnds.push_back(&transport);
        return answersHalfClosed;
    }

    void serve(RLYLMQTransport& transport, const RLYWireMessage& message)
    {
        const std::int64_t id = message.requestID;
        auto request = std::dynamic_pointer_cast<TestRequest>(message.request);
        if (!request) {
            transport.sendMessage(RLYWireMessage::makeEnd(
                id, Value(), RLYErrorWithCodeAndUserInfo(403, {{std::string(kRLYErrorRequestNameKey), Value(message.request->className())}})));
            return;
        }
        if (request->action == "echo") {
            transport.sendMessage(RLYWireMessage::makeEnd(id, result(request->text), nullptr));
        } else if (request->action == "fail") {
            transport.sendMessage(RLYWireMessage::makeEnd(id, Value(), Error::make("LMQTestDomain", 42, {{"reason", Value("asked")}})));
        } else if (request->action == "progress") {
            transport.sendMessage(RLYWireMessage::makeProgress(id, 1, 3));
            transport.sendMessage(RLYWireMessage::makeRequestNotification(id, "halfway", {{"step", Value(1)}}));
            transport.sendMessage(RLYWireMessage::makeEnd(id, result("done"), nullptr));
        } else if (request->action == "invalidate") {
            transport.invalidateWithError(RLYErrorWithCodeAndUserInfo(4));
        } else if (request->action == "end") {
            transport.invalidateWithError(nullptr);
        } else if (request->action == "drop") {
            transport.invalidate();
        } else if (request->action == "pause") {
            transport.sendMessage(RLYWireMessage::makeEnd(id, result("paused"), nullptr));
            transport.setReadingPaused(true);
        } else if (request->action == "flood") {
            const Value::Dictionary chunk{{"data", Value(Value::Data(256 * 1024, 0x5A))}};
            for (int i = 0; i < 256; ++i) {
                ErrorPtr error;
                if (!transport.sendMessage(RLYWireMessage::makeRequestNotification(id, "chunk", chunk), &error)) {
                    floodError = error;
                    break;
                }
            }
        }
    }

    std::vector<std::shared_ptr<RLYLMQTransport>> transports;
    std::vector<RLYWireMessage> received;
    std::vector<RLYWireMessage> handshakes;
    std::vector<ErrorPtr> interruptions;
    std::vector<RLYTransport*> inputEnds;
    bool answersHalfClosed = false;
    ErrorPtr floodError;
};

// Echoes each call: the reply's values are the call's name followed by its arguments.
class EchoInterface : public LMQExportedInterface {
public:
    void handleCall(const std::string& name, const Value::Array& arguments, Reply reply) override
    {
        calls.fetch_add(1);
        Value::Array values{Value(name)};
        values.insert(values.end(), arguments.begin(), arguments.end());
        reply(std::move(values));
    }
    std::atomic<int> calls{0};
};

// The daemon's admission, step by step: an access client becomes a task session on the main
// thread; a configuration client gets the configuration interface; anyone else is refused and
// logged.
class Admission : public LMQListenerDelegate {
public:
    Admission(std::weak_ptr<TestTaskServer> server, std::shared_ptr<EchoInterface> exported)
        : mServer(std::move(server)), mExported(std::move(exported))
    {
    }

    bool shouldAcceptNewConnection(LMQListener&, const std::shared_ptr<LMQConnection>& connection) override
    {
        if (connection->valueForEntitlement(kAccess).boolean().value_or(false)) {
            RunLoop::main().execute([server = mServer, connection] {
                if (auto strong = server.lock()) strong->take(connection);
            });
            return true;
        }
        if (connection->valueForEntitlement(kConfiguration).boolean().value_or(false)) {
            connection->setExportedInterface(mExported);
            connection->resume();
            return true;
        }
        Log::general().error(
            "Denying connection from (%d) as it lacks a valid entitlement (com.quillon.learnerd-access or com.quillon.learnerd.configuration).",
            connection->processIdentifier());
        return false;
    }

private:
    const std::weak_ptr<TestTaskServer> mServer;
    const std::shared_ptr<EchoInterface> mExported;
};

// A listener in a fresh directory whose policy grants this test's user `entitlements`.
class Service {
public:
    explicit Service(const Value::Dictionary& entitlements, const LMQConnection::Limits& limits = {})
        : socketPath(root / "run" / "com.quillon.learnerd"), policyPath(root / "Entitlements.plist")
    {
        std::filesystem::create_directories(root / "run");
        std::filesystem::permissions(root / "run", std::filesystem::perms::owner_all);
        grant(entitlements);
        listener = LMQListener::make(socketPath, policyPath);
        listener->setDelegate(admission);
        listener->setConnectionLimits(limits);
        ErrorPtr error;
        EXPECT_TRUE(listener->resume(&error)) << (error ? error->description() : "");
    }

    ~Service()
    {
        listener->invalidate();
        for (const auto& transport : server->transports) transport->invalidate();
    }

    // Rewrites the policy: one rule for this process's user.
    void grant(const Value::Dictionary& entitlements) const
    {
        writePolicy(Value(Value::Dictionary{
            {"Rules", Value(Value::Array{Value(Value::Dictionary{{"UID", Value(std::int64_t(::geteuid()))},
                                                                 {"Entitlements", Value(entitlements)}})})}}));
    }

    void writePolicy(const Value& policy) const
    {
        auto bytes = PropertyList::writeBinary(policy);
        ASSERT_TRUE(bytes);
        std::filesystem::remove(policyPath);
        std::ofstream out(policyPath, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
    }

    TemporaryDirectory root;
    const std::filesystem::path socketPath;
    const std::filesystem::path policyPath;
    std::shared_ptr<TestTaskServer> server = TestTaskServer::make();
    std::shared_ptr<EchoInterface> exported = std::make_shared<EchoInterface>();
    std::shared_ptr<Admission> admission = std::make_shared<Admission>(server, exported);
    std::shared_ptr<LMQListener> listener;
};

// A client that writes bytes as it is told and collects what the server sends, read on a thread of
// its own that wakes the main run loop for each arrival.
class RawClient {
public:
    // With `readNow` false, nothing is read until startReading(): a client that writes before it reads.
    explicit RawClient(const std::filesystem::path& socketPath, bool readNow = true)
    {
        mSocket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
        mConnected = ::connect(mSocket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        if (mConnected && readNow) startReading();
    }
    void startReading()
    {
        if (!mReader.joinable()) mReader = std::thread([this] { read(); });
    }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;
    ~RawClient()
    {
        ::shutdown(mSocket, SHUT_RDWR);
        if (mReader.joinable()) mReader.join();
        ::close(mSocket);
    }

    bool isConnected() const { return mConnected; }

    void write(const std::vector<std::uint8_t>& bytes)
    {
        std::size_t written = 0;
        while (written < bytes.size()) {
            ssize_t count = ::send(mSocket, bytes.data() + written, bytes.size() - written, MSG_NOSIGNAL);
            if (count <= 0) return;
            written += static_cast<std::size_t>(count);
        }
    }
    void send(const RLYWireMessage& message)
    {
        std::vector<std::uint8_t> frame;
        ASSERT_TRUE(RLYFraming::appendFrame(message, frame));
        write(frame);
    }
    void handshake(std::string_view interfaceName = RLYWireMessage::kTaskInterface)
    {
        send(RLYWireMessage::makeHandshake(interfaceName, std::nullopt, {}));
        auto reply = next();
        ASSERT_TRUE(reply);
        ASSERT_EQ(reply->kind, RLYWireMessage::Kind::HandshakeReply);
        ASSERT_FALSE(reply->error) << reply->error->description();
    }
    // Half-closes: the server sees the end of what this client sends.
    void finishWriting() { ::shutdown(mSocket, SHUT_WR); }

    // The next message the server sent, pumping the main run loop meanwhile; none once the
    // server has closed the connection and everything it sent has been read.
    std::optional<RLYWireMessage> next()
    {
        std::optional<RLYWireMessage> message;
        pump([&] {
            std::lock_guard lock(mMutex);
            if (!mPayloads.empty()) {
                ErrorPtr error;
                message = RLYWireMessage::decode(mPayloads.front(), RLYWireCoder({"LMQTestResult"}), &error);
                EXPECT_TRUE(message) << error->description();
                mPayloads.erase(mPayloads.begin());
                return true;
            }
            return mClosed;
        });
        return message;
    }
    // Reads until the server closes; true when it did.
    bool waitForClose()
    {
        while (next()) {
        }
        std::lock_guard lock(mMutex);
        return mClosed;
    }

private:
    void read()
    {
        std::vector<std::uint8_t> buffer(64 * 1024);
        for (;;) {
            ssize_t count = ::recv(mSocket, buffer.data(), buffer.size(), 0);
            {
                std::lock_guard lock(mMutex);
                if (count <= 0) {
                    mClosed = true;
                } else {
                    mFraming.append(std::span(buffer.data(), static_cast<std::size_t>(count)), mPayloads);
                }
            }
            RunLoop::main().execute([] {});
            if (count <= 0) return;
        }
    }

    int mSocket = -1;
    bool mConnected = false;
    std::thread mReader;
    std::mutex mMutex;
    RLYFraming mFraming;
    std::vector<std::vector<std::uint8_t>> mPayloads;
    bool mClosed = false;
};

}  // namespace localservice
