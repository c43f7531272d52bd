/*
 * Keeps a table of sessions heard by beacon or held by assertion, and turns it into offers,
 * connections and transports for two delegates. A datagram goes through receiveDatagram into the
 * table and on to evaluate, which a one-second tick and every settings change also run. An offered
 * class session waits for its owner to ask for a connection, while an invitation session connects
 * from evaluate itself; both end in connectionDidEnd, which hands over the transport. Most entry
 * points do nothing unless mBrowsing is set, and delegates may call back in while the table is
 * being worked on.
 */
#include "platform/orvellakit/product/OVKClassSessionBrowser.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "platform/foundation/AsioSupport.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/orvellakit/product/OVKClassSessionBeacon.h"
#include "platform/orvellakit/task/RLYRemoteTransport.h"
#include "platform/orvellakit/task/RLYTLSConnection.h"
#include "platform/services/Certificate.h"
#include "platform/services/Identity.h"

// Used by delegates that do not override it. The browser keeps only a weak reference to the
// transport, so closing it is up to the receiver of this call.
void OVKInvitationSessionBrowserDelegate::didFindInvitationSessionWithIPAddress(OVKClassSessionBrowser&, const std::string&,
                                                                                const std::shared_ptr<RLYTransport>& transport)
{
    // Nobody serves it.
    if (transport) transport->invalidate();
}

namespace {

const Log& browserLog()
{
    static const Log& log = Log::general();
    return log;
}

constexpr std::string_view kBeaconAddressKey = "ClassSessionBeaconAddress";
constexpr std::string_view kBeaconPortKey = "ClassSessionBeaconPort";
constexpr std::string_view kSessionPortKey = "ClassSessionPort";
constexpr std::string_view kLifetimeKey = "ClassSessionLifetime";
constexpr std::string_view kRetryIntervalKey = "ClassSessionRetryInterval";
constexpr std::string_view kHandshakeTimeoutKey = "ClassSessionHandshakeTimeout";
constexpr std::string_view kMaximumSessionsKey = "MaximumClassSessions";
// How often the browser looks for sessions whose beacons stopped and offers unconnected ones again.
constexpr double kCheckInterval = 1.0;

// Counts one more for `key`.
void acquire(std::map<std::string, std::size_t>& counts, const std::string& key)
{
    // A missing key starts at 0, so the first call gives 1.
    ++counts[key];
}

// Counts one less for `key`; false, and nothing changes, when it holds none.
bool release(std::map<std::string, std::size_t>& counts, const std::string& key)
{
    auto it = counts.find(key);
    if (it == counts.end()) return false;
    // No entry stays behind at zero, so contains(key) alone tells whether a session is held.
    if (--it->second == 0) counts.erase(it);
    return true;
}

double positiveOr(double value, double fallback)
{
    // Zero, negative, infinite and NaN values all give the fallback; the timing arithmetic relies
    // on finite positive seconds.
    return std::isfinite(value) && value > 0 ? value : fallback;
}

}  // namespace

// A snapshot taken by startBrowsing. Changed defaults take effect only after browsing is stopped
// and started again, not while it runs.
struct OVKClassSessionBrowser::Settings {
    std::string beaconAddress = "239.255.86.43";
    std::uint16_t beaconPort = 45210;
    std::uint16_t sessionPort = 45211;
    double lifetime = 5.0;
    double retryInterval = 5.0;
    double handshakeTimeout = 10.0;
    std::size_t maximumSessions = 256;

    static Settings read()
    {
        Settings settings;
        auto defaults = UserDefaults::standardDefaults();
        if (!defaults) return settings;
        if (auto address = defaults->stringValue(kBeaconAddressKey)) settings.beaconAddress = *address;
        const auto port = [&](std::string_view key, std::uint16_t fallback) {
            // A key that is not set keeps the fallback, which tells it apart from a port set to 0.
            if (!defaults->object(key)) return fallback;
            const std::int64_t value = defaults->integerValue(key);
            // Checked before narrowing: 70000 would wrap to 4464 as 16 bits, and gives the
            // fallback instead.
            return value >= 0 && value <= 65535 ? static_cast<std::uint16_t>(value) : fallback;
        };
        settings.beaconPort = port(kBeaconPortKey, settings.beaconPort);
        settings.sessionPort = port(kSessionPortKey, settings.sessionPort);
        // Zero can be bound, but it cannot be connected to, so only the beacon port may keep it.
        if (settings.sessionPort == 0) settings.sessionPort = 45211;
        if (defaults->object(kLifetimeKey)) settings.lifetime = positiveOr(defaults->doubleValue(kLifetimeKey), settings.lifetime);
        if (defaults->object(kRetryIntervalKey))
            settings.retryInterval = positiveOr(defaults->doubleValue(kRetryIntervalKey), settings.retryInterval);
        if (defaults->object(kHandshakeTimeoutKey))
            settings.handshakeTimeout = positiveOr(defaults->doubleValue(kHandshakeTimeoutKey), settings.handshakeTimeout);
        if (defaults->object(kMaximumSessionsKey)) {
            const std::int64_t maximum = defaults->integerValue(kMaximumSessionsKey);
            // Outside 1 to 65536 the default of 256 stays.
            if (maximum > 0 && maximum <= 65536) settings.maximumSessions = static_cast<std::size_t>(maximum);
        }
        return settings;
    }
};

// The socket beacons arrive on, read on the main thread.
struct OVKClassSessionBrowser::Receiver : std::enable_shared_from_this<Receiver> {
    // Holds the browser weakly, so that a receive still waiting does not keep the browser alive.
    explicit Receiver(std::weak_ptr<OVKClassSessionBrowser> browser) : socket(RunLoop::main().ioContext()), browser(std::move(browser)) {}

    void receive()
    {
        // The handler owns the receiver, because the buffer and sender must outlive the pending
        // operation even after the browser has dropped its own reference.
        socket.async_receive_from(asio::buffer(buffer), sender, [self = shared_from_this()](const asio::error_code& ec, std::size_t count) {
            // Closing the socket ends the loop. The second test covers a handler that was already
            // queued with a result when the socket closed.
            if (ec == asio::error::operation_aborted || !self->socket.is_open()) return;
            auto browser = self->browser.lock();
            if (!browser) return;
            // After any other error the datagram is skipped and listening goes on.
            if (!ec) browser->receiveDatagram(std::span<const std::uint8_t>(self->buffer.data(), count));
            // Started only once the browser is done with the bytes, since every receive writes
            // into the same buffer.
            self->receive();
        });
    }
    void close()
    {
        asio::error_code ignored;
        // The overload with an error code does not throw, which matters because the browser's
        // destructor calls this.
        socket.close(ignored);
    }

    asio::ip::udp::socket socket;
    asio::ip::udp::endpoint sender;
    // Larger than a beacon, so that an oversized one is seen as such.
    std::array<std::uint8_t, 512> buffer{};
    std::weak_ptr<OVKClassSessionBrowser> browser;
};

// One entry of the table. It moves from known to offered, connecting and connected, and falls back
// to offered when an attempt fails or a connection ends.
struct OVKClassSessionBrowser::Session {
    bool invitation = false;
    SessionIdentifierPtr identifier;  // class sessions
    std::string address;              // dotted
    std::uint16_t port = 0;
    std::uint64_t flags = 0;
    // Empty for a session that exists only through an assertion.
    std::optional<double> lastBeacon;
    bool offered = false;  // the owner heard it is connectable
    // What the owner was last told; a difference from flags makes the session due at once.
    std::uint64_t offeredFlags = 0;
    // Start of the retry interval. It is also moved forward when an attempt fails or a connection
    // ends.
    double offeredAt = 0;
    std::shared_ptr<RLYTLSConnection> connecting;
    // Number of the latest attempt, by which a late result of an earlier one is recognized.
    std::uint64_t attempt = 0;
    // Weak because the delegate owns the transport; its expiry shows that the owner dropped the
    // connection without reporting it.
    std::weak_ptr<RLYTransport> transport;
    bool connected = false;
};

OVKClassSessionBrowser::OVKClassSessionBrowser() = default;

std::shared_ptr<OVKClassSessionBrowser> OVKClassSessionBrowser::make()
{
    // The private constructor rules out make_shared. Shared ownership is required, as the timer,
    // socket and connection callbacks all take weak references to the browser.
    return std::shared_ptr<OVKClassSessionBrowser>(new OVKClassSessionBrowser());
}

OVKClassSessionBrowser::~OVKClassSessionBrowser()
{
    // Unlike stopBrowsing, this tells no delegate about the sessions that go away.
    if (mReceiver) mReceiver->close();
    if (mTickTimer) mTickTimer->invalidate();
    for (auto& [key, session] : mSessions)
        if (session.connecting) session.connecting->invalidate();
}

// MARK: - Settings

void OVKClassSessionBrowser::setOrganizationUUIDs(std::set<UUID> organizationUUIDs)
{
    mOrganizationUUIDs = std::move(organizationUUIDs);
    evaluateAll();
}

void OVKClassSessionBrowser::setEnrolledControlGroupIdentifiers(const std::vector<GroupIdentifierPtr>& groupIdentifiers)
{
    std::set<std::string> groups;
    for (const auto& group : groupIdentifiers)
        if (group) groups.insert(group->stringValue());
    mEnrolledGroups = std::move(groups);
    evaluateAll();
}

void OVKClassSessionBrowser::setAllowUnenrolledSessions(bool allow)
{
    mAllowUnenrolledSessions = allow;
    evaluateAll();
}

void OVKClassSessionBrowser::setAllowInvitationSessions(bool allow)
{
    mAllowInvitationSessions = allow;
    evaluateAll();
}

// MARK: - Browsing

void OVKClassSessionBrowser::startBrowsing()
{
    if (mBrowsing) {
        evaluateAll();
        return;
    }
    mSettings = std::make_unique<Settings>(Settings::read());
    auto receiver = std::make_shared<Receiver>(weakAs<OVKClassSessionBrowser>());
    asio::error_code ec;
    // Each following step runs only while ec is clear, so the first failure, such as an address
    // that is not dotted IPv4, is the one reported.
    const asio::ip::address_v4 address = asio::ip::make_address_v4(mSettings->beaconAddress, ec);
    if (!ec) {
        const bool multicast = address.is_multicast();
        receiver->socket.open(asio::ip::udp::v4(), ec);
        // Must come before bind to have an effect; it lets several sockets share the beacon port.
        if (!ec) receiver->socket.set_option(asio::socket_base::reuse_address(true), ec);
        // A multicast group is received on the wildcard address and joined afterwards; a unicast
        // address is bound itself.
        if (!ec) receiver->socket.bind(asio::ip::udp::endpoint(multicast ? asio::ip::address_v4::any() : address, mSettings->beaconPort), ec);
        if (!ec && multicast) receiver->socket.set_option(asio::ip::multicast::join_group(address), ec);
    }
    // Set even when listening failed: the tick still runs and sessions held by assertions can
    // still be offered and connected, with the beacon port left at 0.
    mBrowsing = true;
    if (ec) {
        receiver->close();
        const ErrorPtr error = Error::make(std::string(kRLYNetworkErrorDomain), kRLYNetworkErrorCannotConnect,
                                           {{std::string(kErrorLocalizedDescriptionKey),
                                             Value("Cannot listen for beacons at " + mSettings->beaconAddress + ":" +
                                                   std::to_string(mSettings->beaconPort) + ": " + ec.message())}});
        if (auto delegate = mDelegate.lock()) delegate->didFailWithError(*this, error);
    } else {
        // Asks the socket rather than the settings, because port 0 lets the system choose one.
        mBeaconPort = receiver->socket.local_endpoint(ec).port();
        mReceiver = receiver;
        mReceiver->receive();
    }
    mTickTimer = RunLoop::main().scheduleTimer(kCheckInterval, [weak = weakAs<OVKClassSessionBrowser>()](Timer&) {
        if (auto self = weak.lock()) self->tick();
    });
    // Sessions held by assertions are there without beacons.
    for (const auto& [key, count] : mSessionAssertions)
        holdWithoutBeacon(key, false, GVFControlSessionIdentifier::fromString(key.substr(std::string_view("class ").size())), {});
    for (const auto& [key, count] : mInvitationAssertions)
        holdWithoutBeacon(key, true, nullptr, key.substr(std::string_view("invitation ").size()));
}

void OVKClassSessionBrowser::stopBrowsing()
{
    if (!mBrowsing) return;
    // Cleared before any delegate is told, so that evaluations and connection requests made from
    // those calls do nothing. Assertions are kept, and the next startBrowsing applies them again.
    mBrowsing = false;
    if (mReceiver) mReceiver->close();
    mReceiver.reset();
    mBeaconPort = 0;
    if (mTickTimer) mTickTimer->invalidate();
    mTickTimer.reset();
    // Keys are copied because removeSession erases from the table being walked.
    std::vector<std::string> keys;
    for (const auto& [key, session] : mSessions) keys.push_back(key);
    for (const auto& key : keys) removeSession(key);
}

// MARK: - Sessions

std::string OVKClassSessionBrowser::classKey(const GVFControlSessionIdentifier& identifier)
{
    // startBrowsing cuts this prefix off again to rebuild the identifier, so both places must
    // change together.
    return "class " + identifier.stringValue();
}

std::string OVKClassSessionBrowser::invitationKey(const std::string& address)
{
    return "invitation " + address;
}

OVKClassSessionBrowser::Session* OVKClassSessionBrowser::sessionForKey(const std::string& key)
{
    // Map nodes do not move, so the pointer survives changes to other sessions, but not the
    // removal of this one.
    auto it = mSessions.find(key);
    return it == mSessions.end() ? nullptr : &it->second;
}

OVKClassSessionBrowser::Session* OVKClassSessionBrowser::makeSession(const std::string& key)
{
    if (Session* known = sessionForKey(key)) return known;
    // Known sessions are returned above even when the table is full. With a limit of 256 the 256th
    // session still fits and the next is counted as dropped; sessions held by assertions count
    // towards the limit too.
    if (mSettings && mSessions.size() >= mSettings->maximumSessions) {
        ++mDroppedSessions;
        return nullptr;
    }
    return &mSessions[key];
}

void OVKClassSessionBrowser::receiveDatagram(std::span<const std::uint8_t> datagram)
{
    if (!mBrowsing) return;
    OVKClassSessionBeacon::Refusal refusal{};
    std::optional<OVKClassSessionBeacon> beacon = OVKClassSessionBeacon::parse(datagram, &refusal);
    if (!beacon) {
        // An unknown version counts as malformed; only the size has a counter of its own.
        ++(refusal == OVKClassSessionBeacon::Refusal::Oversized ? mOversizedBeacons : mMalformedBeacons);
        return;
    }
    // Built outside the table, so that the filter can judge it before it takes up a place.
    Session candidate;
    candidate.invitation = beacon->kind == OVKClassSessionBeacon::Kind::InvitationSession;
    candidate.address = GVFControlSessionIdentifier::dottedIPv4Address(beacon->address);
    if (!candidate.invitation)
        candidate.identifier = GVFControlSessionIdentifier::make(GVFControlGroupIdentifier::make(beacon->organizationUUID, beacon->groupID),
                                                                 beacon->address);
    // Without an identifier there is no key to file the session under; such a beacon is not
    // counted.
    if (!candidate.invitation && !candidate.identifier) return;
    const std::string key = candidate.invitation ? invitationKey(candidate.address) : classKey(*candidate.identifier);
    // Sessions that do not pass are not kept, so that the table holds only what may be joined.
    Session* session = sessionForKey(key);
    if (!session) {
        if (!passes(candidate)) return;
        session = makeSession(key);
        if (!session) return;
        *session = std::move(candidate);
    }
    // Outlives the session, so that a later assertion for the same address can use the port last
    // heard instead of the default one.
    mPortsByAddress[beacon->address] = beacon->port;
    session->port = beacon->port;
    session->flags = beacon->flags;
    // Also starts the lifetime of a session first made by an assertion, which counts once the
    // assertion is released.
    session->lastBeacon = Clock::current().monotonicNow();
    evaluate(*session);
}

bool OVKClassSessionBrowser::passes(const Session& session) const
{
    // Invitation sessions depend on their own switch alone; organizations and enrolled classes
    // play no part.
    if (session.invitation) return mAllowInvitationSessions;
    if (!session.identifier) return false;
    const auto& group = session.identifier->groupIdentifier();
    // Enrolment is enough by itself. The organization is looked at only for other classes, and
    // only while unenrolled sessions are allowed.
    if (mEnrolledGroups.contains(group->stringValue())) return true;
    return mAllowUnenrolledSessions && mOrganizationUUIDs.contains(group->organizationUUID());
}

void OVKClassSessionBrowser::evaluate(Session& session)
{
    if (!mBrowsing) return;
    if (session.connected && session.transport.expired()) {
        // The owner let go of the transport without a word: offered again after the retry interval.
        session.connected = false;
        session.offeredAt = Clock::current().monotonicNow();
    }
    const double now = Clock::current().monotonicNow();
    if (!passes(session)) {
        // Said once, and only to an owner who had heard of the session. Clearing offered makes the
        // session due at once when it passes again. A connection that already exists is not cut
        // here.
        if (session.offered && !session.invitation) {
            session.offered = false;
            if (auto delegate = mDelegate.lock()) delegate->classSessionDidBecomeNotConnectable(*this, session.identifier, session.flags);
        }
        return;
    }
    if (session.connected || session.connecting) return;
    // With an interval of 5, a session offered at 100.0 is not due at 103.0 unless its flags
    // changed, for example from 0 to 2; at 105.0 it is due anyway.
    const bool due = !session.offered || session.flags != session.offeredFlags || now >= session.offeredAt + mSettings->retryInterval;
    if (!due) return;
    // Recorded before the delegate is called, so that a call back into evaluate from there does
    // not offer the session again.
    session.offered = true;
    session.offeredFlags = session.flags;
    session.offeredAt = now;
    if (session.invitation) {
        auto delegate = mInvitationSessionDelegate.lock();
        std::shared_ptr<const Identity> identity = delegate ? delegate->browserNeedsClientIdentityForInvitationSession(*this) : nullptr;
        // The session stays marked as offered, so the delegate is asked for an identity again only
        // after the retry interval.
        if (!identity) return;
        connect(session, std::move(identity), {});
        return;
    }
    if (auto delegate = mDelegate.lock()) delegate->classSessionDidBecomeConnectable(*this, session.identifier, session.flags);
}

void OVKClassSessionBrowser::evaluateAll()
{
    if (!mBrowsing) return;
    std::vector<std::string> keys;
    for (const auto& [key, session] : mSessions) keys.push_back(key);
    // A delegate call may change the table.
    for (const auto& key : keys)
        if (Session* session = sessionForKey(key)) evaluate(*session);
}

void OVKClassSessionBrowser::tick()
{
    // Scheduled before the delegates are called below, so that a stopBrowsing from one of them
    // cancels this timer as well.
    mTickTimer = RunLoop::main().scheduleTimer(kCheckInterval, [weak = weakAs<OVKClassSessionBrowser>()](Timer&) {
        if (auto self = weak.lock()) self->tick();
    });
    const double now = Clock::current().monotonicNow();
    std::vector<std::string> gone;
    for (const auto& [key, session] : mSessions) {
        const bool held = session.invitation ? mInvitationAssertions.contains(key) : mSessionAssertions.contains(key);
        if (held) continue;
        // With a lifetime of 5, a last beacon at 100.0 keeps the session until the first tick at
        // or after 105.0. A session that never had a beacon goes at the first tick after its
        // assertion is released.
        if (!session.lastBeacon || now - *session.lastBeacon >= mSettings->lifetime) gone.push_back(key);
    }
    // Removal comes before evaluation, so that an expired session is not offered once more.
    for (const auto& key : gone) removeSession(key);
    evaluateAll();
}

void OVKClassSessionBrowser::removeSession(const std::string& key)
{
    // Taken out before the delegate is told: a call back from there no longer finds the session,
    // while the node keeps its data alive to the end of this method.
    auto node = mSessions.extract(key);
    if (node.empty()) return;
    Session& session = node.mapped();
    if (session.connecting) session.connecting->invalidate();
    // A session the owner never heard of, or was last told is not connectable, disappears silently
    // unless it is connected. The transport of a connected one is left to its owner.
    const bool told = session.offered || session.connected;
    if (!told) return;
    if (session.invitation) {
        if (auto delegate = mInvitationSessionDelegate.lock()) delegate->didRemoveInvitationSessionWithIPAddress(*this, session.address);
    } else if (auto delegate = mDelegate.lock()) {
        delegate->didRemoveClassSession(*this, session.identifier);
    }
}

void OVKClassSessionBrowser::connectToClassSessionWithIdentifier(const SessionIdentifierPtr& identifier)
{
    if (!identifier) return;
    Session* session = sessionForKey(classKey(*identifier));
    // Checked again because the session may have expired or stopped passing since it was offered.
    if (!mBrowsing || !session || !passes(*session) || session->connected || session->connecting) {
        browserLog().info("%@: No class session %{public}@ to connect to", this, identifier->stringValue());
        return;
    }
    auto delegate = mDelegate.lock();
    if (!delegate) return;
    std::shared_ptr<const Identity> identity = delegate->clientIdentityForGroup(*this, *identifier->groupIdentifier());
    std::vector<std::shared_ptr<const Certificate>> anchors = delegate->trustedAnchorCertificatesForGroup(*this, *identifier->groupIdentifier());
    // An empty list would trust any teacher.
    std::erase(anchors, nullptr);
    if (!identity || anchors.empty()) {
        browserLog().error("%@: Not connecting to %{public}@: %{public}@", this, identifier->stringValue(),
                           !identity ? "there is no identity for its class" : "its class trusts no teacher");
        return;
    }
    connect(*session, std::move(identity), std::move(anchors));
}

void OVKClassSessionBrowser::connect(Session& session, std::shared_ptr<const Identity> identity,
                                     std::vector<std::shared_ptr<const Certificate>> anchors)
{
    // The callback carries the key and not the session, which may be removed while the connection
    // is being made.
    const std::string key = session.invitation ? invitationKey(session.address) : classKey(*session.identifier);
    // The counter is shared by all sessions, so a session removed and made again under the same
    // key never gets the number of its predecessor.
    const std::uint64_t attempt = ++mConnectionAttempts;
    session.attempt = attempt;
    RLYTLSConnection::Limits limits;
    limits.handshakeTimeout = mSettings->handshakeTimeout;
    session.connecting = RLYTLSConnection::connect(
        session.address, session.port, {std::move(identity), std::move(anchors)}, RLYWireProtocol::Side::Server, limits,
        [weak = weakAs<OVKClassSessionBrowser>(), key, attempt](const ErrorPtr& error) {
            if (auto self = weak.lock()) self->connectionDidEnd(key, attempt, error);
        });
}

void OVKClassSessionBrowser::connectionDidEnd(const std::string& key, std::uint64_t attempt, const ErrorPtr& error)
{
    Session* session = sessionForKey(key);
    // Drops the result of an attempt whose session is gone, was made anew or is no longer
    // connecting.
    if (!session || session->attempt != attempt || !session->connecting) return;
    // Clears the field, so that the session no longer counts as connecting, and keeps the
    // connection alive for the transport.
    std::shared_ptr<RLYTLSConnection> connection = std::exchange(session->connecting, nullptr);
    const std::string name = session->invitation ? "invitation session " + session->address : session->identifier->stringValue();
    if (error) {
        browserLog().error("%@: Could not connect to %{public}@: %{public}@", this, name, error->verboseDescription());
        // The interval runs from the failure, not from the offer: offered at 100 and timed out at
        // 110, the session is due again at 115 by default.
        session->offeredAt = Clock::current().monotonicNow();
        return;
    }
    std::shared_ptr<RLYRemoteTransport> transport = RLYRemoteTransport::make(connection);
    // Set before the hand-over, so that a delegate reporting the connection lost from within the
    // call finds it connected and can reset it.
    session->connected = true;
    // Only the local pointer keeps the transport alive during the call; a delegate that does not
    // store it lets the session expire into a new offer.
    session->transport = transport;
    if (session->invitation) {
        // Copied, because the delegate may cause the session to be removed during the call.
        const std::string address = session->address;
        if (auto delegate = mInvitationSessionDelegate.lock())
            delegate->didFindInvitationSessionWithIPAddress(*this, address, transport);
        else
            transport->invalidate();
        return;
    }
    const SessionIdentifierPtr identifier = session->identifier;
    if (auto delegate = mDelegate.lock())
        delegate->didFindClassSession(*this, identifier, transport);
    else
        transport->invalidate();
}

void OVKClassSessionBrowser::sessionConnectionDidEnd(const std::string& key)
{
    Session* session = sessionForKey(key);
    if (!session) return;
    // The session stays marked as offered, so the next offer waits for the retry interval unless
    // the flags change. The owner is not told, since the report came from there.
    session->connected = false;
    session->transport.reset();
    session->offeredAt = Clock::current().monotonicNow();
}

void OVKClassSessionBrowser::classSessionInvalidated(const SessionIdentifierPtr& identifier)
{
    if (identifier) sessionConnectionDidEnd(classKey(*identifier));
}

void OVKClassSessionBrowser::lostConnectionToClassSession(const SessionIdentifierPtr& identifier)
{
    // Handled exactly like an invalidated session; the retry does not depend on why the connection
    // ended.
    if (identifier) sessionConnectionDidEnd(classKey(*identifier));
}

void OVKClassSessionBrowser::invitationSessionWithIPAddressInvalidated(const std::string& address)
{
    sessionConnectionDidEnd(invitationKey(address));
}

void OVKClassSessionBrowser::lostConnectionToInvitationSessionWithIPAddress(const std::string& address)
{
    sessionConnectionDidEnd(invitationKey(address));
}

// MARK: - Assertions

void OVKClassSessionBrowser::holdWithoutBeacon(const std::string& key, bool invitation, const SessionIdentifierPtr& identifier,
                                               const std::string& address)
{
    if (!mBrowsing) return;
    Session* session = sessionForKey(key);
    if (!session) {
        // A full table refuses held sessions as well. The assertion stays counted, but nothing
        // tries again until it is acquired once more, a beacon arrives or browsing restarts.
        session = makeSession(key);
        if (!session) return;
        session->invitation = invitation;
        session->identifier = identifier;
        session->address = identifier ? identifier->leaderIPAddressString() : address;
        in_addr parsed{};
        // An address that does not parse becomes 0. No beacon with address 0 is accepted, so the
        // lookup below finds nothing and the default port is used.
        const std::uint32_t networkAddress = identifier ? identifier->leaderIPAddress()
                                                        : (::inet_pton(AF_INET, address.c_str(), &parsed) == 1 ? parsed.s_addr : 0);
        auto port = mPortsByAddress.find(networkAddress);
        session->port = port == mPortsByAddress.end() ? mSettings->sessionPort : port->second;
    }
    // Offers the session at once if it passes; an assertion replaces the beacon, not the filter.
    evaluate(*session);
}

void OVKClassSessionBrowser::letGoWithoutBeacon(const std::string&)
{
    // What the beacons say from now on: the next check removes a session that has none.
}

void OVKClassSessionBrowser::acquireConnectWithoutBeaconAssertionForSessionIdentifier(const SessionIdentifierPtr& identifier)
{
    if (!identifier) return;
    const std::string key = classKey(*identifier);
    // Counted even while not browsing, when holdWithoutBeacon does nothing; startBrowsing picks it
    // up from the map.
    acquire(mSessionAssertions, key);
    holdWithoutBeacon(key, false, identifier, {});
}

void OVKClassSessionBrowser::releaseConnectWithoutBeaconAssertionForSessionIdentifier(const SessionIdentifierPtr& identifier)
{
    if (!identifier) return;
    const std::string key = classKey(*identifier);
    if (!release(mSessionAssertions, key)) {
        browserLog().error("%@: Released a connect without beacon assertion for %{public}@ that is not held", this, identifier->stringValue());
        return;
    }
    // Only the last release lets go: after two acquires and one release the session is still held.
    if (!mSessionAssertions.contains(key)) letGoWithoutBeacon(key);
}

void OVKClassSessionBrowser::acquireConnectWithoutBeaconAssertionForInvitationSessionWithIPAddress(const std::string& address)
{
    const std::string key = invitationKey(address);
    // The address string is the key as given, so a release must use the same spelling.
    acquire(mInvitationAssertions, key);
    holdWithoutBeacon(key, true, nullptr, address);
}

void OVKClassSessionBrowser::releaseConnectWithoutBeaconAssertionForInvitationSessionWithIPAddress(const std::string& address)
{
    const std::string key = invitationKey(address);
    if (!release(mInvitationAssertions, key)) {
        browserLog().error("%@: Released a connect without beacon assertion for invitation session %{public}@ that is not held", this,
                           address);
        return;
    }
    if (!mInvitationAssertions.contains(key)) letGoWithoutBeacon(key);
}

std::size_t OVKClassSessionBrowser::connectWithoutBeaconAssertionCount() const
{
    std::size_t count = 0;
    // Adds the counts and not the keys: two holds on one session and one on another make 3.
    for (const auto& [key, held] : mSessionAssertions) count += held;
    for (const auto& [key, held] : mInvitationAssertions) count += held;
    return count;
}

// MARK: - State dump

Value::Dictionary OVKClassSessionBrowser::browserStateDictionary() const
{
    // The malformed figure here includes oversized beacons, unlike malformedBeaconCount, and the
    // session figure includes invitation sessions.
    return {{"Beacon Port", Value(static_cast<std::int64_t>(mBeaconPort))},
            {"Class Sessions", Value(static_cast<std::int64_t>(mSessions.size()))},
            {"Malformed Beacons", Value(static_cast<std::int64_t>(mMalformedBeacons + mOversizedBeacons))},
            {"Dropped Sessions", Value(static_cast<std::int64_t>(mDroppedSessions))}};
}

Value::Dictionary OVKClassSessionBrowser::stateDictionariesByClassSessionIdentifierString() const
{
    Value::Dictionary states;
    for (const auto& [key, session] : mSessions) {
        if (session.invitation || !session.identifier) continue;
        // The first match wins, so a connected session reads CONNECTED even when the settings no
        // longer let it pass.
        const char* state = session.connected ? "CONNECTED" : session.connecting ? "CONNECTING" : passes(session) ? "CONNECTABLE" : "NOT CONNECTABLE";
        states[session.identifier->stringValue()] = Value(Value::Dictionary{{"Address", Value(session.address + ":" + std::to_string(session.port))},
                                                                             {"Flags", Value(static_cast<std::int64_t>(session.flags))},
                                                                             {"State", Value(state)}});
    }
    return states;
}
