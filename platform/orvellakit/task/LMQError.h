#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/foundation/Error.h"

// Failures of the local service itself: its socket, its connections and its admission.
inline constexpr std::string_view kLMQErrorDomain = "LMQErrorDomain";

// The errno value behind a failure of the operating system, when there is one.
inline constexpr std::string_view kLMQErrorPOSIXCodeKey = "POSIXCode";

enum LMQErrorCode : std::int64_t {
    kLMQErrorConnectionClosed = 1,     // the peer closed the connection in an orderly way, between two frames
    kLMQErrorConnectionFailed = 2,     // reading or writing failed (reset, broken pipe, a close in the middle of a frame)
    kLMQErrorNotEntitled = 3,          // the listener refused the client
    kLMQErrorSocketPathTooLong = 4,    // the socket path does not fit a Unix socket address
    kLMQErrorAddressInUse = 5,         // another listener serves the socket path, or something else is there
    kLMQErrorCannotListen = 6,         // the socket could not be made, bound or listened on
    kLMQErrorCannotConnect = 7,        // nothing listens at the socket path, or it cannot be reached
    kLMQErrorInvalidated = 8,          // the connection or listener was invalidated
    kLMQErrorHandshakeTimedOut = 9,    // the client sent no handshake in time
    kLMQErrorTooManyConnections = 10,  // the listener has as many connections as it takes, in all or of this user
};

// An error of kLMQErrorDomain whose localized description is `description`, with the errno value
// behind it when there is one.
ErrorPtr LMQErrorWithCode(std::int64_t code, std::string description, int posixCode = 0);
