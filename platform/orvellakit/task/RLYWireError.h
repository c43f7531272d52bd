#pragma once

#include <cstdint>
#include <string_view>

// Why bytes on a task-layer connection were refused, or why a message could not be sent. Each of
// these ends the connection it happened on, and only that one.
inline constexpr std::string_view kRLYWireErrorDomain = "RLYWireErrorDomain";

enum RLYWireErrorCode : std::int64_t {
    kRLYWireErrorMalformed = 1,             // bytes that are not a node, a message or a frame of the format
    kRLYWireErrorTooDeep = 2,               // nesting past the depth limit
    kRLYWireErrorTooLarge = 3,              // a frame, count or message past its size limit
    kRLYWireErrorClassNotAllowed = 4,       // an object of a class the receiving side does not decode
    kRLYWireErrorNotEncodable = 5,          // a value holding an object that has no wire form
    kRLYWireErrorUnknownMessageKind = 6,    // a message kind this version does not define
    kRLYWireErrorUnexpectedMessage = 7,     // a message out of order, of the wrong direction or interface
    kRLYWireErrorDuplicateIdentifier = 8,   // a request or call identifier that is still open
    kRLYWireErrorUnsupportedVersion = 9,    // a handshake of a version the server does not speak
    kRLYWireErrorInterfaceUnavailable = 10, // a handshake asking for an interface this client is not given
    kRLYWireErrorPartialFrameTimeout = 11,  // a frame that did not complete within the time limit
    kRLYWireErrorTooManyOpenRequests = 12,  // more requests or calls open at once than a connection keeps
    kRLYWireErrorPeerNotReading = 13,       // the outgoing queue of a peer that does not read is full
};
