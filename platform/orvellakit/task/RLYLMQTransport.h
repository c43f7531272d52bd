#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/orvellakit/task/RLYConnectionTransport.h"

class LMQConnection;

// A task session's transport over a connection of the local service.
class RLYLMQTransport final : public RLYConnectionTransport {
public:
    static std::shared_ptr<RLYLMQTransport> make(std::shared_ptr<LMQConnection> connection);

    std::string_view className() const override { return "RLYLMQTransport"; }
    // "<RLYLMQTransport: 0x… pid = …>"
    std::string description() const override;

    const std::shared_ptr<LMQConnection>& localConnection() const { return mLocalConnection; }

    // "uid <n>": the client's user, as the socket said.
    std::optional<std::string> peerIdentity() const override;

private:
    explicit RLYLMQTransport(std::shared_ptr<LMQConnection> connection);

    const std::shared_ptr<LMQConnection> mLocalConnection;
};
