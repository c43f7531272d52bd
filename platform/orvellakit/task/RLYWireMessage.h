#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/UUID.h"
#include "platform/foundation/Value.h"

class RLYWireCoder;

// One message of a task-layer connection: the payload of one frame. A kind byte, then the nodes of
// that kind's fields in a fixed order (docs/wire-format.md). Only the fields of its kind are read
// or written; the others keep their defaults.
//
// The client opens with a handshake and the server answers it; then, on the task interface, the
// client sends requests, cancels and notifications to a request, and the server answers each
// request with progress, notifications and one end; session notifications go both ways and the
// server may invalidate the session. On the configuration interface the client sends calls and the
// server answers each with one reply.
struct RLYWireMessage {
    enum class Kind : std::uint8_t {
        Handshake = 0x01,            // client: version, interfaceName, sessionUUID, userInfo
        HandshakeReply = 0x02,       // server: version, sessionUUID, userInfo, error, resumedRequestIDs
        Request = 0x03,              // client: requestID, request
        Cancel = 0x04,               // client: requestID
        RequestNotification = 0x05,  // both: requestID, name, userInfo
        Progress = 0x06,             // server: requestID, completedUnitCount, totalUnitCount
        End = 0x07,                  // server: requestID, result, error
        SessionNotification = 0x08,  // both: name, userInfo
        Invalidate = 0x09,           // server: error
        Call = 0x0A,                 // client: callID, name, values (the arguments)
        Reply = 0x0B,                // server: callID, values
    };

    static constexpr std::int64_t kVersion = 1;
    static constexpr std::string_view kTaskInterface = "task";
    static constexpr std::string_view kConfigurationInterface = "configuration";

    Kind kind = Kind::Invalidate;
    std::int64_t version = kVersion;
    std::string interfaceName{};
    // Handshake: the session the client resumes, or starts under that identifier; none lets the
    // server choose. Handshake reply: the session's identifier.
    std::optional<UUID> sessionUUID{};
    Value::Dictionary userInfo{};
    std::int64_t requestID = 0;
    std::shared_ptr<Object> request{};
    std::string name{};
    std::int64_t completedUnitCount = 0;
    std::int64_t totalUnitCount = 0;
    Value result{};
    // A refused handshake, a failed request, or why the session ends; nullptr for none.
    ErrorPtr error{};
    std::int64_t callID = 0;
    Value::Array values{};
    // Handshake reply: none when the session is new; when it resumes a session, the requests of it
    // that are still open (their answers follow), possibly none.
    std::optional<std::vector<std::int64_t>> resumedRequestIDs{};

    static RLYWireMessage makeHandshake(std::string_view interfaceName, std::optional<UUID> sessionUUID, Value::Dictionary userInfo);
    static RLYWireMessage makeHandshakeReply(std::optional<UUID> sessionUUID, Value::Dictionary userInfo, ErrorPtr error = nullptr,
                                             std::optional<std::vector<std::int64_t>> resumedRequestIDs = std::nullopt);
    static RLYWireMessage makeRequest(std::int64_t requestID, std::shared_ptr<Object> request);
    static RLYWireMessage makeCancel(std::int64_t requestID);
    static RLYWireMessage makeRequestNotification(std::int64_t requestID, std::string name, Value::Dictionary userInfo);
    static RLYWireMessage makeProgress(std::int64_t requestID, std::int64_t completedUnitCount, std::int64_t totalUnitCount);
    static RLYWireMessage makeEnd(std::int64_t requestID, Value result, ErrorPtr error);
    static RLYWireMessage makeSessionNotification(std::string name, Value::Dictionary userInfo);
    static RLYWireMessage makeInvalidate(ErrorPtr error);
    static RLYWireMessage makeCall(std::int64_t callID, std::string name, Value::Array arguments);
    static RLYWireMessage makeReply(std::int64_t callID, Value::Array values);

    // Appends the payload to `out`; on failure `out` is as it was.
    bool encode(std::vector<std::uint8_t>& out, ErrorPtr* error = nullptr) const;
    // The message one payload holds, decoding objects as `coder` allows; `nodeCount` (when given)
    // gets how many nodes it took, a measure of the memory the message holds.
    static std::optional<RLYWireMessage> decode(std::span<const std::uint8_t> payload, const RLYWireCoder& coder,
                                                ErrorPtr* error = nullptr, std::size_t* nodeCount = nullptr);

    // "handshake", "request", ...; "unknown" for a value that is not a kind.
    static std::string_view kindName(Kind kind);
    static bool isKind(std::uint8_t byte);
    // The kind and the identifiers, for logs; never the payload, which may hold secrets.
    std::string description() const;
};
