/*
 * Plays the teacher's side over loopback: it listens on a TCP port, announces that port in UDP
 * beacons and runs a TLS handshake on each connection accepted. Connections that pass are handed
 * to one client session, through which send() and invite() enqueue operations; failures,
 * notifications and the invalidation error are collected for the test. Accepting and beacon timers
 * run on the main run loop, so that loop has to turn for anything to happen. Callbacks hold the
 * teacher weakly and do nothing once it is gone.
 */
#include "support/TestTeacher.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "platform/foundation/AsioSupport.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/orvellakit/product/OVKClassSessionBeacon.h"
#include "platform/orvellakit/product/OVKConstants.h"
#include "platform/orvellakit/product/OVKCourseInvitationRequests.h"
#include "platform/orvellakit/task/RLYWireMessage.h"

// Held by shared pointer, so that a pending accept keeps the acceptor alive without keeping the
// teacher alive.
struct TestTeacher::Listener {
    Listener() : acceptor(RunLoop::main().ioContext()) {}
    asio::ip::tcp::acceptor acceptor;
};

std::shared_ptr<TestTeacher> TestTeacher::make(Options options)
{
    // Accepting starts here and not in the constructor, because weak_from_this() is empty until a
    // shared_ptr owns the object.
    std::shared_ptr<TestTeacher> teacher(new TestTeacher(std::move(options)));
    teacher->accept();
    return teacher;
}

TestTeacher::TestTeacher(Options options) : mOptions(std::move(options)), mListener(std::make_shared<Listener>())
{
    auto& acceptor = mListener->acceptor;
    // Port 0 lets the system choose; the number is read back once bound. Clients can connect from
    // listen() on, and they queue until the run loop accepts them.
    const asio::ip::tcp::endpoint loopback(asio::ip::address_v4::loopback(), 0);
    acceptor.open(loopback.protocol());
    acceptor.bind(loopback);
    acceptor.listen();
    mPort = acceptor.local_endpoint().port();
}

TestTeacher::~TestTeacher()
{
    stopAdvertising();
    asio::error_code ignored;
    // Closing cancels the pending accept, whose handler then sees an error and does not start
    // another.
    mListener->acceptor.close(ignored);
    for (int descriptor : mSilentSockets) ::close(descriptor);
    // The weak pointers to this object have expired by now, so a handshake callback set off by
    // invalidate() cannot reach handshakeDidEnd() and change the vector during the loop.
    for (const auto& connection : mHandshaking) connection->invalidate();
    if (mSession) mSession->invalidate();
}

void TestTeacher::accept()
{
    std::weak_ptr<TestTeacher> weak = weak_from_this();
    auto listener = mListener;
    listener->acceptor.async_accept([weak, listener](const asio::error_code& ec, asio::ip::tcp::socket socket) {
        if (ec) return;
        auto self = weak.lock();
        if (!self) return;
        // release() takes the descriptor out of the asio socket, which would otherwise close it
        // when the handler returns. From here didAccept() is responsible for it.
        self->didAccept(socket.release());
        // One async_accept takes one connection, so the next is armed after each.
        self->accept();
    });
}

void TestTeacher::didAccept(int descriptor)
{
    ++mAccepted;
    if (mOptions.silent) {
        // The connection stays open but is neither read nor answered, so the peer's handshake gets
        // no reply. The destructor closes it.
        mSilentSockets.push_back(descriptor);
        return;
    }
    std::weak_ptr<TestTeacher> weak = weak_from_this();
    // The callback needs the connection that accept() has yet to return, so it gets a slot that is
    // filled in afterwards. The slot is weak, because a strong pointer would let the connection
    // own itself through its callback.
    auto holder = std::make_shared<std::weak_ptr<RLYTLSConnection>>();
    // The wire protocol side is Client although this end accepted the TCP connection: the student
    // dials in, but the teacher sends the requests.
    auto connection = RLYTLSConnection::accept(descriptor, {mOptions.identity, mOptions.studentAnchors}, RLYWireProtocol::Side::Client, {},
                                               [weak, holder](const ErrorPtr& error) {
                                                   auto self = weak.lock();
                                                   auto connection = holder->lock();
                                                   if (self && connection) self->handshakeDidEnd(connection, error);
                                               });
    *holder = connection;
    mHandshaking.push_back(connection);
}

void TestTeacher::handshakeDidEnd(const std::shared_ptr<RLYTLSConnection>& connection, const ErrorPtr& error)
{
    // The connection leaves the list whatever the outcome, so mHandshaking holds only handshakes
    // still in progress.
    std::erase(mHandshaking, connection);
    if (error) {
        mHandshakeFailures.push_back(error);
        return;
    }
    // A later connection joins the existing session unless that was invalidated, in which case a
    // new one takes its place. The session has no connector, as connections are handed to it
    // below.
    if (!mSession || mSession->isInvalidated()) {
        mSession = RLYTaskClientSession::makeWithConnector(nullptr, std::string(RLYWireMessage::kTaskInterface), mOptions.userInfo,
                                                           mOptions.allowedClasses);
        mSession->setDelegate(weak_from_this());
    }
    mSession->connectWithConnection(connection);
}

void TestTeacher::advertise(std::uint16_t beaconPort, std::uint16_t flags)
{
    OVKClassSessionBeacon beacon;
    beacon.kind = mOptions.group ? OVKClassSessionBeacon::Kind::ClassSession : OVKClassSessionBeacon::Kind::InvitationSession;
    beacon.flags = flags;
    beacon.address = htonl(INADDR_LOOPBACK);
    beacon.port = mPort;
    // Without a group the beacon is of the invitation kind, and its group and organization fields
    // keep their defaults.
    if (mOptions.group) {
        beacon.groupID = static_cast<std::uint16_t>(mOptions.group->groupID());
        beacon.organizationUUID = mOptions.group->organizationUUID();
    }
    const auto bytes = beacon.encode();
    sendDatagram(beaconPort, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

void TestTeacher::startAdvertising(std::uint16_t beaconPort, std::uint16_t flags, double interval)
{
    // Ends an earlier schedule first, so that two timers never send side by side. The first beacon
    // goes out at once and the next after one interval.
    stopAdvertising();
    mAdvertising = {beaconPort, flags, interval};
    advertise(beaconPort, flags);
    scheduleBeacon();
}

void TestTeacher::scheduleBeacon()
{
    // Each firing sends one beacon and schedules the next, until stopAdvertising() invalidates the
    // timer.
    mAdvertisingTimer = RunLoop::main().scheduleTimer(mAdvertising.interval, [weak = weak_from_this()](Timer&) {
        auto self = weak.lock();
        if (!self) return;
        self->advertise(self->mAdvertising.beaconPort, self->mAdvertising.flags);
        self->scheduleBeacon();
    });
}

void TestTeacher::stopAdvertising()
{
    if (mAdvertisingTimer) mAdvertisingTimer->invalidate();
    mAdvertisingTimer.reset();
}

void TestTeacher::sendDatagram(std::uint16_t beaconPort, const std::vector<std::uint8_t>& bytes)
{
    const int descriptor = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0) return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(beaconPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::sendto(descriptor, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ::close(descriptor);
}

bool TestTeacher::waitUntilConnected(double timeout)
{
    // Turns the main run loop while waiting; merely sleeping here would keep the accept handler
    // from running.
    return RunLoop::main().runUntil([this] { return isConnected(); }, timeout);
}

std::shared_ptr<RLYTaskClientOperation> TestTeacher::send(std::shared_ptr<Object> request, double timeout)
{
    auto operation = std::make_shared<RLYTaskClientOperation>(std::move(request));
    // With no session yet, the operation comes back without having been enqueued. After a timeout
    // it may also come back unfinished, so callers check isFinished().
    if (!mSession) return operation;
    mSession->enqueueOperation(operation);
    RunLoop::main().runUntil([&] { return operation->isFinished(); }, timeout);
    return operation;
}

std::shared_ptr<RLYTaskClientOperation> TestTeacher::invite(std::shared_ptr<const OVKCourseInvitation> invitation)
{
    auto request = std::make_shared<OVKInviteToCourseRequest>();
    request->invitation = std::move(invitation);
    auto operation = std::make_shared<RLYTaskClientOperation>(std::move(request));
    // Set before the operation is enqueued, so that no early notification is missed. Unlike
    // send(), this returns without waiting, which leaves the test free to act while the invitation
    // is open.
    operation->setNotificationHandler([weak = weak_from_this()](RLYTaskClientOperation&, const std::string& name, const Value::Dictionary& userInfo) {
        if (auto self = weak.lock()) self->mInvitationNotifications.emplace_back(name, userInfo);
    });
    if (mSession) mSession->enqueueOperation(operation);
    return operation;
}

bool TestTeacher::answerInvitation(const std::shared_ptr<RLYTaskClientOperation>& invitation, std::optional<std::string> failureReason)
{
    // No reason means success; a given reason, whatever its text, posts the failure notification
    // with it.
    if (!failureReason) return invitation->postNotification(std::string(OVKInviteToCourseDidSucceedNotificationName), {});
    return invitation->postNotification(std::string(OVKInviteToCourseDidFailNotificationName),
                                        {{std::string(OVKInviteToCourseReasonUserInfoKey), *failureReason}});
}

void TestTeacher::clientSessionDidConnect(RLYTaskClientSession&) {}

void TestTeacher::didReceiveNotification(RLYTaskClientSession&, const std::string& name, const Value::Dictionary& userInfo)
{
    mNotifications.emplace_back(name, userInfo);
}

void TestTeacher::didInterruptWithError(RLYTaskClientSession&, const ErrorPtr&) {}

void TestTeacher::didInvalidateWithError(RLYTaskClientSession&, const ErrorPtr& error)
{
    // A later invalidation, for instance of a replacement session, overwrites the earlier error.
    mInvalidationError = error;
}
