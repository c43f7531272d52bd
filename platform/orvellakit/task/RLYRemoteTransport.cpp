/*
 * Puts a TLS connection behind the common transport base and derives the peer's identity from its
 * certificate. make() is the way in: it constructs the transport, then adopts the connection.
 */
#include "platform/orvellakit/task/RLYRemoteTransport.h"

#include <cstdio>
#include <utility>

#include "platform/foundation/HexString.h"
#include "platform/orvellakit/task/RLYTLSConnection.h"
#include "platform/services/Certificate.h"

std::shared_ptr<RLYRemoteTransport> RLYRemoteTransport::make(std::shared_ptr<RLYTLSConnection> connection)
{
    // A null connection gives a null transport, so callers must check the result.
    if (!connection) return nullptr;
    std::shared_ptr<RLYRemoteTransport> transport(new RLYRemoteTransport(std::move(connection)));
    transport->adopt();
    return transport;
}

// The base gets its pointer first; only then is the parameter moved into the member.
RLYRemoteTransport::RLYRemoteTransport(std::shared_ptr<RLYTLSConnection> connection)
    : RLYConnectionTransport(connection), mNetworkConnection(std::move(connection))
{
}

std::string RLYRemoteTransport::description() const
{
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    return "<" + std::string(className()) + ": " + address + " " + mNetworkConnection->peerAddress() + ":" +
           std::to_string(mNetworkConnection->peerPort()) + ">";
}

const std::shared_ptr<const Certificate>& RLYRemoteTransport::peerCertificate() const
{
    return mNetworkConnection->peerCertificate();
}

std::optional<std::string> RLYRemoteTransport::peerIdentity() const
{
    const auto& certificate = mNetworkConnection->peerCertificate();
    // Without a certificate there is no identity at all, rather than an empty one.
    if (!certificate) return std::nullopt;
    // The fingerprint covers the whole certificate, so a reissued one gives a different identity.
    return "certificate " + hexString(certificate->fingerprint());
}
