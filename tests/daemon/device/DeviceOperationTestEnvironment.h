#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "daemon/configuration/LRNControlGroupEnrollmentRecord.h"
#include "daemon/core/CoreTestEnvironment.h"
#include "daemon/core/LRNDevice.h"
#include "daemon/core/LRNExclusiveOperationManager.h"
#include "daemon/core/LRNPermanentTokenAuthenticator.h"
#include "daemon/core/LRNTaskOperation.h"
#include "daemon/core/LRNTaskOperationContext.h"
#include "daemon/core/QueueSession.h"
#include "platform/foundation/UUID.h"
#include "platform/orvellakit/management/GVFControlGroupIdentifier.h"
#include "platform/orvellakit/product/OVKConstants.h"
#include "platform/orvellakit/product/OVKUser.h"
#include "platform/services/PWConstants.h"
#include "platform/services/simulated/SimulatedTablet.h"

// A class taught by "Ms Lee" (teacher "instructor-1").
inline std::shared_ptr<LRNControlGroupEnrollmentRecord> makeEnrollmentRecord()
{
    auto instructor = std::make_shared<OVKUser>();
    instructor->displayName = "Ms Lee";
    return LRNControlGroupEnrollmentRecord::make(GVFControlGroupIdentifier::make(UUID::random(), 12), std::string("Biology"), std::nullopt,
                                                 {{"instructor-1", instructor}}, LRNControlGroupEnrollmentRecord::PersistentIDs{}, nullptr,
                                                 false, false, false);
}

// The request operations that act on the tablet, run on the simulated tablet with the manual clock:
// the device model observes the device, and requests come from a teacher of an enrolled class
// whose session the student has let in.
class DeviceOperationTest : public CoreTest {
protected:
    static constexpr std::string_view kSessionToken = "class-teacher-token";

    void SetUp() override
    {
        tablet = SimulatedTablet::shared();
        ASSERT_TRUE(tablet);
        prepareTablet();
        device = LRNDevice::currentDevice();
        tokens->authenticateToken(std::string(kSessionToken));
        device->startObservingChanges();
        runMainLoop();
    }

    // What the tablet is like before the device model first reads it.
    virtual void prepareTablet() {}

    void TearDown() override
    {
        // Whatever still runs ends now, so that nothing outlives the test's tablet.
        for (const auto& operation : operations) operation->cancel();
        runMainLoop();
        // Time enough for what lets go of the device with a delay.
        advance(60.0);
        device->stopObservingChanges();
        runMainLoop();
    }

    // The context of the teacher's session; without a record when `enrolled` is false.
    std::shared_ptr<const LRNTaskOperationContext> teacherContext(bool enrolled = true) const
    {
        return LRNTaskOperationContext::make(nullptr, enrolled ? record : nullptr, "instructor-1", tokens, std::string(kSessionToken));
    }

    // Runs the operation as its session would, and the main run loop until nothing is left to do
    // now. Kept so that the test's end can cancel what still runs.
    template <class Operation>
    std::shared_ptr<Operation> start(std::shared_ptr<Operation> operation)
    {
        operations.push_back(operation);
        session->start(operation);
        runMainLoop();
        return operation;
    }

    // The student's permission for the feature, device-wide.
    void setPermission(std::string_view feature, std::uint64_t permission) const
    {
        tablet->profileConnection()->setSetting(
            std::string(feature), std::nullopt,
            {(permission & OVKFeaturePermissionAllowed) ? 1 : 0, (permission & OVKFeaturePermissionAsk) != 0});
    }

    // The screen's lock, as the student or the system changes it; the device model follows.
    void setScreenLocked(bool locked) const
    {
        tablet->homarchService()->setScreenLocked(locked);
        runMainLoop();
    }

    // The application shown in front of the main display, alone.
    void bringToFront(const std::string& bundleIdentifier) const
    {
        tablet->displayLayoutService()->setLayout(
            DisplayLayout{{DisplayLayoutElement{DisplayLayoutElement::kRolePrimary, 0, bundleIdentifier, std::nullopt}}});
        runMainLoop();
    }

    void advance(double seconds) const
    {
        clock->advance(seconds);
        runMainLoop();
    }

    static void expectEndedWithoutResult(const RLYOperation& operation)
    {
        ASSERT_TRUE(operation.isFinished());
        EXPECT_FALSE(operation.error()) << operation.error()->verboseDescription();
        EXPECT_TRUE(operation.resultObject().isNull()) << operation.resultObject();
    }
    static void expectError(const RLYOperation& operation, std::string_view domain, std::int64_t code)
    {
        ASSERT_TRUE(operation.isFinished());
        ASSERT_TRUE(operation.error()) << "ended with " << operation.resultObject();
        EXPECT_TRUE(operation.error()->is(domain, code)) << operation.error()->verboseDescription();
    }

    std::shared_ptr<SimulatedTablet> tablet;
    std::shared_ptr<LRNDevice> device;
    std::shared_ptr<LRNPermanentTokenAuthenticator> tokens = LRNPermanentTokenAuthenticator::sharedInstance();
    std::shared_ptr<LRNControlGroupEnrollmentRecord> record = makeEnrollmentRecord();
    std::shared_ptr<QueueSession> session = std::make_shared<QueueSession>();
    std::vector<std::shared_ptr<RLYOperation>> operations;
};
