#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "platform/foundation/Error.h"

struct RLYWireMessage;

// The order of messages on one connection, as one end sees it: the handshake first and once, then
// only the messages of the interface it opened, each in its direction; request and call
// identifiers unique while they are open (from the request until its end, the call until its
// reply). The server end knows the interface it serves before the handshake arrives; the client's
// handshake names the one it asks for. Not thread-safe: its connection guards it.
class RLYWireProtocol {
public:
    enum class Side { Server, Client };
    // What to do with a received message: hand it on, drop it (a cancel or notification for a
    // request that has just ended: the peer could not know), or end the connection.
    enum class Verdict { Deliver, Ignore, Fail };

    static constexpr std::size_t kMaximumOpenRequests = 4096;

    explicit RLYWireProtocol(Side side) : mSide(side) {}

    // The server's interface, RLYWireMessage::kTaskInterface or kConfigurationInterface.
    void setServedInterface(std::string_view interfaceName) { mInterface = std::string(interfaceName); }
    const std::string& interfaceName() const { return mInterface; }

    // A received message; on Fail, `error` says what was wrong with it.
    Verdict checkIncoming(const RLYWireMessage& message, ErrorPtr* error);
    // A message about to be sent: false (with why) when this end may not send it now.
    bool checkOutgoing(const RLYWireMessage& message, ErrorPtr* error);

    // The server has received the client's handshake; the handshake reply has been sent (server)
    // or received (client).
    bool hasHandshake() const { return mHandshakeSeen; }
    bool isHandshakeReplied() const { return mReplied; }

private:
    Verdict checkServerIncoming(const RLYWireMessage& message, ErrorPtr* error);
    Verdict checkClientIncoming(const RLYWireMessage& message, ErrorPtr* error);
    bool checkServerOutgoing(const RLYWireMessage& message, ErrorPtr* error);
    bool checkClientOutgoing(const RLYWireMessage& message, ErrorPtr* error);
    bool isTask() const;
    // Opens `identifier` in `open`; fails on one still open or too many open.
    bool open(std::set<std::int64_t>& open, std::int64_t identifier, std::string_view what, ErrorPtr* error);

    const Side mSide;
    std::string mInterface;
    bool mHandshakeSeen = false;
    bool mReplied = false;
    std::set<std::int64_t> mOpenRequests;
    std::set<std::int64_t> mOpenCalls;
};
