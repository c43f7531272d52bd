#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/orvellakit/task/RLYConnectionTransport.h"

class Certificate;
class RLYTLSConnection;

// A task session's transport over the network: the student's end of a TLS connection to a
// teacher, whose handshake has completed. Its sessions are remote and resume only from the same
// peer certificate.
class RLYRemoteTransport final : public RLYConnectionTransport {
public:
    static std::shared_ptr<RLYRemoteTransport> make(std::shared_ptr<RLYTLSConnection> connection);

    std::string_view className() const override { return "RLYRemoteTransport"; }
    // "<RLYRemoteTransport: 0x… a.b.c.d:port>"
    std::string description() const override;

    const std::shared_ptr<RLYTLSConnection>& networkConnection() const { return mNetworkConnection; }
    // The certificate the teacher presented.
    const std::shared_ptr<const Certificate>& peerCertificate() const;

    // "certificate <SHA-256 of the teacher's certificate, in hexadecimal>".
    std::optional<std::string> peerIdentity() const override;

private:
    explicit RLYRemoteTransport(std::shared_ptr<RLYTLSConnection> connection);

    const std::shared_ptr<RLYTLSConnection> mNetworkConnection;
};
