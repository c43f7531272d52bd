#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/foundation/Error.h"
#include "platform/orvellakit/task/RLYConnection.h"
#include "platform/orvellakit/task/RLYConnectionDelegate.h"
#include "platform/orvellakit/task/RLYTransport.h"
#include "platform/orvellakit/task/RLYWireCoder.h"

class RLYTransportDelegate;
struct RLYWireMessage;

// A task session's transport over a connection, local or remote: it takes charge of the
// connection, hands the client's messages to its delegate and sends the server's. A client that
// broke the wire format interrupts with RLYErrorDomain 503, which invalidates its session; one
// that went away interrupts with the connection's own error and may come back. Main thread,
// except sendMessage(), which is safe anywhere.
class RLYConnectionTransport : public RLYTransport, public RLYConnectionDelegate {
public:
    // The code of the interruption that invalidates the session.
    static constexpr std::int64_t kInvalidatingInterruptionCode = 503;

    // A transport that goes closes its connection.
    ~RLYConnectionTransport() override;

    std::string_view className() const override { return "RLYConnectionTransport"; }

    const std::shared_ptr<RLYConnection>& connection() const { return mConnection; }

    // Held weakly. With the classes the server decodes (its requests and what they hold), the
    // owner resumes the transport to start hearing from the client.
    void setDelegate(std::weak_ptr<RLYTransportDelegate> delegate) override;
    void setAllowedClasses(RLYWireCoder::ClassSet allowedClasses) override;
    void resume() override;

    // Closes the connection without a word: the client sees it interrupted and may come back.
    void invalidate() override;
    // Tells the client its session is over, for `error` (none when there is none), then closes.
    void invalidateWithError(const ErrorPtr& error) override;

    void connectionDidReceiveMessage(RLYConnection& connection, const RLYWireMessage& message) override;
    void connectionDidClose(RLYConnection& connection, const ErrorPtr& error) override;
    bool connectionDidEndInput(RLYConnection& connection) override;

    void setReadingPaused(bool paused) override;
    void closeWhenFlushed() override;

protected:
    // Takes charge of `connection`; call adopt() once the transport is held by a shared pointer.
    explicit RLYConnectionTransport(std::shared_ptr<RLYConnection> connection);
    // Becomes the connection's delegate.
    void adopt();

    bool send(const RLYWireMessage& message, ErrorPtr* error) override;

private:
    const std::shared_ptr<RLYConnection> mConnection;
    std::weak_ptr<RLYTransportDelegate> mDelegate;
};
