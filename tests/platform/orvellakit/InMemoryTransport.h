#pragma once

// A task transport without a socket, for tests of what a task server and its delegate do with
// their clients: the test plays the client by handing the server messages, and reads what the
// server sent. Sending encodes each message as the wire would, so a value with no wire form fails
// here as it would on a socket.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/UUID.h"
#include "platform/orvellakit/task/RLYTransport.h"
#include "platform/orvellakit/task/RLYTransportDelegate.h"
#include "platform/orvellakit/task/RLYWireMessage.h"

class InMemoryTransport final : public RLYTransport {
public:
    explicit InMemoryTransport(std::optional<std::string> peer = "uid 501") : mPeer(std::move(peer)) {}

    std::string_view className() const override { return "InMemoryTransport"; }

    void setDelegate(std::weak_ptr<RLYTransportDelegate> delegate) override { mDelegate = std::move(delegate); }
    void setAllowedClasses(RLYWireCoder::ClassSet classes) override { allowedClasses = std::move(classes); }
    void resume() override { resumed = true; }
    void setReadingPaused(bool paused) override { readingPaused = paused; }
    void closeWhenFlushed() override
    {
        closedWhenFlushed = true;
        invalidated = true;
    }
    void invalidate() override { invalidated = true; }
    void invalidateWithError(const ErrorPtr& error) override
    {
        if (!invalidated) toldError = error;
        invalidated = true;
    }
    std::optional<std::string> peerIdentity() const override { return mPeer; }

    // The client's side.
    void deliver(const RLYWireMessage& message)
    {
        auto delegate = mDelegate.lock();
        if (delegate && !invalidated) delegate->didReceiveMessage(*this, message);
    }
    void handshake(std::optional<UUID> sessionUUID = std::nullopt, Value::Dictionary userInfo = {})
    {
        deliver(RLYWireMessage::makeHandshake(RLYWireMessage::kTaskInterface, sessionUUID, std::move(userInfo)));
    }
    void request(std::int64_t requestID, std::shared_ptr<Object> request)
    {
        deliver(RLYWireMessage::makeRequest(requestID, std::move(request)));
    }
    // The client closed its end after its last message; true when the server answers it still.
    bool endInput()
    {
        auto delegate = mDelegate.lock();
        return delegate && delegate->didEndInput(*this);
    }
    // The connection went: the client left (or broke the protocol, with RLY 503).
    void interrupt(const ErrorPtr& error)
    {
        if (auto delegate = mDelegate.lock()) delegate->didInterruptWithError(*this, error);
    }

    std::vector<RLYWireMessage> sentOfKind(RLYWireMessage::Kind kind) const
    {
        std::vector<RLYWireMessage> found;
        for (const auto& message : sent)
            if (message.kind == kind) found.push_back(message);
        return found;
    }
    // The server's answer to request `requestID`, if it has ended it.
    std::optional<RLYWireMessage> endOf(std::int64_t requestID) const
    {
        for (const auto& message : sent)
            if (message.kind == RLYWireMessage::Kind::End && message.requestID == requestID) return message;
        return std::nullopt;
    }

    std::vector<RLYWireMessage> sent;
    RLYWireCoder::ClassSet allowedClasses;
    bool resumed = false;
    bool invalidated = false;
    bool readingPaused = false;
    bool closedWhenFlushed = false;
    // What the client was told when its session ended; nullptr when it was not told.
    ErrorPtr toldError;

protected:
    bool send(const RLYWireMessage& message, ErrorPtr* error) override
    {
        if (invalidated) {
            setError(error, Error::make("InMemoryTransport", 1));
            return false;
        }
        std::vector<std::uint8_t> bytes;
        if (!message.encode(bytes, error)) return false;
        sent.push_back(message);
        return true;
    }

private:
    std::weak_ptr<RLYTransportDelegate> mDelegate;
    const std::optional<std::string> mPeer;
};
