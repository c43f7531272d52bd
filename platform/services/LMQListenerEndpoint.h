#pragma once

#include <string>
#include <string_view>

#include "platform/foundation/Codable.h"

// Where a listener of the local inter-process service waits for connections, in a form that can be
// handed to another process: on Linux the path of the Unix-domain stream socket it listens on.
// A client that holds one connects to that socket; the socket's directory decides who can.
class LMQListenerEndpoint final : public Codable<LMQListenerEndpoint> {
public:
    static constexpr std::string_view kClassName = "LMQListenerEndpoint";

    std::string socketPath;

    static const auto& codableFields()
    {
        static constexpr CodableFields fields{field("socketPath", &LMQListenerEndpoint::socketPath)};
        return fields;
    }
};
