#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "daemon/configuration/LRNConfigurationManager.h"
#include "daemon/configuration/LRNControlGroupEnrollmentRecord.h"
#include "core/CoreTestEnvironment.h"
#include "daemon/core/LRNDaemon.h"
#include "daemon/core/LRNPermanentTokenAuthenticator.h"
#include "platform/foundation/DaemonSettings.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UUID.h"
#include "platform/orvellakit/management/GVFControlGroupIdentifier.h"
#include "platform/orvellakit/product/OVKConstants.h"
#include "platform/orvellakit/product/OVKUser.h"
#include "platform/orvellakit/task/RLYTaskClientOperation.h"
#include "platform/orvellakit/task/RLYTaskClientSession.h"
#include "platform/orvellakit/task/RLYWireCoder.h"
#include "platform/orvellakit/task/RLYWireMessage.h"
#include "platform/services/simulated/SimulatedTablet.h"
#include "support/EntitlementPolicy.h"

// The daemon, listening on its local service, in an ad-hoc classroom whose teachers the student
// lets in one by one, and teachers' devices as its clients: each client session names its class,
// its teacher and its token as a teacher's session does.
class TeacherSessionTest : public CoreTest {
protected:
    using Request = std::shared_ptr<RLYTaskClientOperation>;

    static constexpr std::string_view kInstructorIdentifier = "instructor-1";
    // How long, in real time, a wait for what crosses the socket may take before the test fails.
    // A passing test never comes near it (the daemon runs on the manual clock and answers at
    // once); it only bounds a failing one, so it is generous enough that a loaded machine
    // cannot reach it.
    static constexpr double kRealTimeGuard = 30.0;

    static std::shared_ptr<LRNControlGroupEnrollmentRecord> makeRecord(std::optional<std::string> groupName)
    {
        auto instructor = std::make_shared<OVKUser>();
        instructor->displayName = "Ms Lee";
        return LRNControlGroupEnrollmentRecord::make(GVFControlGroupIdentifier::make(UUID::random(), 12), std::move(groupName),
                                                     std::nullopt, {{std::string(kInstructorIdentifier), instructor}},
                                                     LRNControlGroupEnrollmentRecord::PersistentIDs{}, nullptr, false, false, false);
    }

    void SetUp() override
    {
        tablet = SimulatedTablet::shared();
        ASSERT_TRUE(tablet);
        alerts = tablet->alertService();
        profile = tablet->profileConnection();
        grantAccess();
        daemon = LRNDaemon::make([](int) {});
        ErrorPtr error;
        ASSERT_TRUE(daemon->startListening(&error)) << error->description();
        ASSERT_TRUE(LRNConfigurationManager::sharedManager()->setAdHocConfiguration(
            {{std::string(kOVKAdHocConfigurationEnabledKey), true}, {std::string(kOVKAdHocConfigurationAutoAssistEnabledKey), false}}));
        enroll(record);
        // What start-up does on the global queue, and the default permissions that these
        // recomputes push, are done before the test begins.
        runMainLoop();
    }

    void TearDown() override
    {
        for (const auto& [token, teacher] : teachers) teacher->invalidate();
        runMainLoop();
    }

    // A policy that gives this user's clients the daemon's access entitlement.
    static void grantAccess() { grantEntitlementsToThisUser({{"com.quillon.learnerd-access", true}}); }

    static void enroll(const std::shared_ptr<LRNControlGroupEnrollmentRecord>& enrolled)
    {
        ErrorPtr error;
        ASSERT_TRUE(LRNConfigurationManager::sharedManager()->upsertEnrollmentRecord(*enrolled, &error)) << error->description();
    }

    // The client session of the teacher's device that sends `clientToken`, made on first use in
    // the class of the current record (a class the student is not enrolled in without one), or,
    // for `managedClass`, in the built-in managed class that a local client names by naming none.
    std::shared_ptr<RLYTaskClientSession> teacher(const std::string& clientToken,
                                                  std::optional<std::string_view> instructor = kInstructorIdentifier,
                                                  bool managedClass = false)
    {
        if (auto found = teachers.find(clientToken); found != teachers.end()) return found->second;
        const std::string classString =
            record ? record->groupIdentifier()->stringValue() : GVFControlGroupIdentifier::make(UUID::random(), 12)->stringValue();
        Value::Dictionary userInfo{{std::string(OVKTaskClientSessionTokenUserInfoKey), clientToken}};
        if (!managedClass) userInfo.emplace(std::string(OVKTaskClientSessionIdentifierUserInfoKey), classString + "@10.0.0.1");
        if (instructor) userInfo.emplace(std::string(OVKTaskClientInstructorIdentifierUserInfoKey), std::string(*instructor));
        auto session = RLYTaskClientSession::make(DaemonSettings::shared()->socketPath(), std::string(RLYWireMessage::kTaskInterface),
                                                  std::move(userInfo), resultClasses);
        ErrorPtr error;
        EXPECT_TRUE(session->connect(&error)) << error->description();
        classStrings[clientToken] = classString;
        return teachers[clientToken] = session;
    }
    // The token the daemon keeps for the teacher's session.
    std::string sessionToken(const std::string& clientToken) const { return classStrings.at(clientToken) + "-" + clientToken; }
    // A teacher's session that the student has let in already.
    void acceptedTeacher(const std::string& clientToken)
    {
        teacher(clientToken);
        tokens->authenticateToken(sessionToken(clientToken));
    }

    // Sends `request` from the teacher's device that sends `clientToken`; back once it has ended
    // or brought a new prompt.
    Request sendRequest(std::shared_ptr<Object> request, const std::string& clientToken = "A",
                        std::optional<std::string_view> instructor = kInstructorIdentifier, bool managedClass = false)
    {
        auto operation = std::make_shared<RLYTaskClientOperation>(std::move(request));
        operation->setNotificationHandler([this](RLYTaskClientOperation&, const std::string& name, const Value::Dictionary& userInfo) {
            EXPECT_TRUE(userInfo.empty()) << name;
            notifications.push_back(name);
        });
        requests.push_back(operation);
        settleAfter([&] { teacher(clientToken, instructor, managedClass)->enqueueOperation(operation); });
        return operation;
    }

    // The student presses `button` on the prompt on screen; back once a request has ended or a
    // new prompt has come.
    bool answer(std::uint64_t button)
    {
        bool answered = false;
        settleAfter([&] { answered = alerts->answer(button); });
        return answered;
    }

    void cancel(const Request& request)
    {
        request->cancel();
        EXPECT_TRUE(RunLoop::main().runUntil([&] { return request->isFinished(); }, kRealTimeGuard))
            << "the cancelled request did not end";
        runMainLoop();
    }

    // Runs `action`, then the main run loop until a request ends, a new prompt is made or
    // progress() grows: the answers and the requests cross the socket, so nothing is there at once.
    void settleAfter(const std::function<void()>& action)
    {
        const auto finished = [this] {
            std::size_t count = 0;
            for (const auto& request : requests) count += request->isFinished();
            return count;
        };
        const std::size_t finishedBefore = finished();
        const std::size_t alertsBefore = alerts->alerts().size();
        const std::size_t progressBefore = progress();
        action();
        EXPECT_TRUE(RunLoop::main().runUntil(
            [&] { return finished() > finishedBefore || alerts->alerts().size() > alertsBefore || progress() > progressBefore; },
            kRealTimeGuard))
            << "no request ended, no prompt came and nothing progressed";
        runMainLoop();
    }
    // A count of what a fixture's requests do to the device that grows with each effect, for
    // requests that go on after their first effect.
    virtual std::size_t progress() const { return 0; }

    static void waitForEnd(const Operation& operation)
    {
        if (!operation.isFinished()) RunLoop::main().runUntil([&] { return operation.isFinished(); }, kRealTimeGuard);
        runMainLoop();
    }
    // Each waits a little for the end first: it may still be crossing the socket.
    static void expectError(const RLYOperation& operation, std::string_view domain, std::int64_t code)
    {
        waitForEnd(operation);
        ASSERT_TRUE(operation.isFinished());
        ASSERT_TRUE(operation.error());
        EXPECT_TRUE(operation.error()->is(domain, code)) << operation.error()->description();
    }
    static void expectNoResult(const RLYOperation& operation)
    {
        waitForEnd(operation);
        ASSERT_TRUE(operation.isFinished());
        EXPECT_FALSE(operation.error()) << operation.error()->description();
        EXPECT_EQ(operation.resultObject(), Value());
    }

    std::shared_ptr<SimulatedTablet> tablet;
    std::shared_ptr<SimulatedAlertService> alerts;
    std::shared_ptr<SimulatedProfileConnection> profile;
    std::shared_ptr<LRNDaemon> daemon;
    std::shared_ptr<LRNControlGroupEnrollmentRecord> record = makeRecord("Biology");
    // The daemon's set of accepted tokens.
    std::shared_ptr<LRNPermanentTokenAuthenticator> tokens = LRNPermanentTokenAuthenticator::sharedInstance();
    // The classes of the results the teachers' devices decode.
    RLYWireCoder::ClassSet resultClasses;
    std::map<std::string, std::shared_ptr<RLYTaskClientSession>> teachers;
    std::map<std::string, std::string> classStrings;
    std::vector<Request> requests;
    // What the teachers' devices heard from their requests, in order.
    std::vector<std::string> notifications;
};
