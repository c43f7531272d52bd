#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "platform/orvellakit/management/GVFControlGroupIdentifier.h"
#include "platform/orvellakit/product/OVKCourseInvitation.h"
#include "platform/orvellakit/task/RLYTaskClientOperation.h"
#include "platform/orvellakit/task/RLYTaskClientSession.h"
#include "platform/orvellakit/task/RLYTaskClientSessionDelegate.h"
#include "platform/orvellakit/task/RLYTLSConnection.h"
#include "platform/orvellakit/task/RLYWireCoder.h"
#include "platform/services/Identity.h"

class Timer;

// A teacher's device on loopback, for tests and for trying the daemon by hand: it listens for
// TLS on 127.0.0.1 (a port of its own), advertises its class session (or an invitation session)
// by beacons sent to the port the student browses on, and, once the student dials in and both
// ends are authenticated, is the client of the student's task server: it sends requests through
// RLYTaskClientSession and keeps the session notifications it hears. A later connection from the
// student resumes the same session. Main thread only; everything it waits for, it waits for on
// the main run loop.
class TestTeacher final : public RLYTaskClientSessionDelegate, public std::enable_shared_from_this<TestTeacher> {
public:
    struct Options {
        // The class it teaches; none for an invitation session.
        std::shared_ptr<const GVFControlGroupIdentifier> group;
        // What it presents: made from the class's anchors for the student to trust.
        std::shared_ptr<const Identity> identity;
        // The student certificates it trusts; empty takes any student that proves its key.
        std::vector<std::shared_ptr<const Certificate>> studentAnchors;
        // Accepts TCP and never answers the TLS handshake.
        bool silent = false;
        // The classes its results and notifications decode.
        RLYWireCoder::ClassSet allowedClasses;
        // What it says about itself in the task handshake.
        Value::Dictionary userInfo;
    };

    static std::shared_ptr<TestTeacher> make(Options options);
    ~TestTeacher() override;

    std::uint16_t port() const { return mPort; }

    // One beacon to 127.0.0.1:`beaconPort`, with `flags` (2 = idle).
    void advertise(std::uint16_t beaconPort, std::uint16_t flags = 0);
    // A beacon every `interval` seconds of the run loop's clock, the first now, until stopAdvertising().
    void startAdvertising(std::uint16_t beaconPort, std::uint16_t flags = 0, double interval = 1.0);
    void stopAdvertising();
    // Any bytes to the beacon port, as a datagram.
    static void sendDatagram(std::uint16_t beaconPort, const std::vector<std::uint8_t>& bytes);

    // The session with the student, once a connection was accepted; nullptr before.
    const std::shared_ptr<RLYTaskClientSession>& session() const { return mSession; }
    bool isConnected() const { return mSession && mSession->isConnected(); }
    // Runs the main run loop until the student is connected (false when `timeout` real seconds pass).
    bool waitUntilConnected(double timeout = 10.0);
    // Sends `request` and runs the main run loop until it ends (or `timeout` real seconds pass).
    std::shared_ptr<RLYTaskClientOperation> send(std::shared_ptr<Object> request, double timeout = 10.0);

    // Invites the student to `invitation`'s class over this (invitation) session, without waiting:
    // the request runs until the student is enrolled. What the student's side posts to it (the
    // student's acceptances) is kept in invitationNotifications().
    std::shared_ptr<RLYTaskClientOperation> invite(std::shared_ptr<const OVKCourseInvitation> invitation);
    // Answers the student's acceptance of `invitation`: success, or a refusal for `failureReason`
    // (one of OVKConstants.h's failure reasons, or any other string).
    bool answerInvitation(const std::shared_ptr<RLYTaskClientOperation>& invitation,
                          std::optional<std::string> failureReason = std::nullopt);
    const std::vector<std::pair<std::string, Value::Dictionary>>& invitationNotifications() const { return mInvitationNotifications; }

    // TCP connections accepted; TLS handshakes that failed, with why.
    std::size_t acceptedCount() const { return mAccepted; }
    const std::vector<ErrorPtr>& handshakeFailures() const { return mHandshakeFailures; }
    const std::vector<std::pair<std::string, Value::Dictionary>>& notifications() const { return mNotifications; }
    // Why the student ended the session, when it did.
    const ErrorPtr& invalidationError() const { return mInvalidationError; }

    void clientSessionDidConnect(RLYTaskClientSession& session) override;
    void didReceiveNotification(RLYTaskClientSession& session, const std::string& name, const Value::Dictionary& userInfo) override;
    void didInterruptWithError(RLYTaskClientSession& session, const ErrorPtr& error) override;
    void didInvalidateWithError(RLYTaskClientSession& session, const ErrorPtr& error) override;

private:
    struct Listener;

    explicit TestTeacher(Options options);
    void accept();
    void scheduleBeacon();
    void didAccept(int descriptor);
    void handshakeDidEnd(const std::shared_ptr<RLYTLSConnection>& connection, const ErrorPtr& error);

    Options mOptions;
    std::shared_ptr<Listener> mListener;
    std::uint16_t mPort = 0;
    std::shared_ptr<Timer> mAdvertisingTimer;
    struct Advertising {
        std::uint16_t beaconPort = 0;
        std::uint16_t flags = 0;
        double interval = 1.0;
    } mAdvertising;
    std::shared_ptr<RLYTaskClientSession> mSession;
    std::vector<std::shared_ptr<RLYTLSConnection>> mHandshaking;
    std::vector<int> mSilentSockets;
    std::size_t mAccepted = 0;
    std::vector<ErrorPtr> mHandshakeFailures;
    std::vector<std::pair<std::string, Value::Dictionary>> mNotifications;
    std::vector<std::pair<std::string, Value::Dictionary>> mInvitationNotifications;
    ErrorPtr mInvalidationError;
};
