#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Error.h"
#include "platform/orvellakit/task/LMQConnectionDelegate.h"
#include "platform/orvellakit/task/RLYTransport.h"
#include "platform/orvellakit/task/RLYWireCoder.h"

class LMQConnection;
class RLYTransportDelegate;
struct RLYWireMessage;

// A task session's transport over a connection of the local service: it takes charge of the
// connection, hands the client's messages to its delegate and sends the server's. Main thread,
// except sendMessage(), which is safe anywhere.
class RLYLMQTransport final : public RLYTransport, public LMQConnectionDelegate {
public:
    // The code of the interruption that invalidates the session.
    static constexpr std::int64_t kInvalidatingInterruptionCode = 503;

    static std::shared_ptr<RLYLMQTransport> make(std::shared_ptr<LMQConnection> connection);
    // A transport that goes closes its connection.
    ~RLYLMQTransport() override;

    std::string_view className() const override { return "RLYLMQTransport"; }
    // "<RLYLMQTransport: 0x… pid = …>"
    std::string description() const override;

    const std::shared_ptr<LMQConnection>& connection() const { return mConnection; }

    // Held weakly. With the classes the server decodes (its requests and what they hold), the
    // owner resumes the transport to start hearing from the client.
    void setDelegate(std::weak_ptr<RLYTransportDelegate> delegate) override;
    void setAllowedClasses(RLYWireCoder::ClassSet allowedClasses) override;
    void resume() override;

    // Closes the connection without a word: the client sees it interrupted and may come back.
    void invalidate() override;
    // Tells the client its session is over, for `error`, then closes.
    void invalidateWithError(const ErrorPtr& error) override;

    // "uid <n>": the client's user, as the socket said.
    std::optional<std::string> peerIdentity() const override;

    void connectionDidReceiveMessage(LMQConnection& connection, const RLYWireMessage& message) override;
    void connectionDidClose(LMQConnection& connection, const ErrorPtr& error) override;

protected:
    // See LMQConnection::send.
    bool send(const RLYWireMessage& message, ErrorPtr* error) override;

private:
    explicit RLYLMQTransport(std::shared_ptr<LMQConnection> connection);

    const std::shared_ptr<LMQConnection> mConnection;
    std::weak_ptr<RLYTransportDelegate> mDelegate;
};
