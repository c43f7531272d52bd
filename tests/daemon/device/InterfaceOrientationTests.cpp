#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "../TeacherSessionTest.h"
#include "daemon/core/LRNDevice.h"
#include "daemon/device/LRNSetInterfaceOrientationOperation.h"
#include "platform/orvellakit/management/GVFInterfaceOrientation.h"
#include "platform/orvellakit/management/GVFScreenRequests.h"
#include "platform/orvellakit/task/RLYError.h"
#include "platform/services/DisplayLayoutService.h"
#include "support/RequestValidationCases.h"

namespace {

std::shared_ptr<GVFSetInterfaceOrientationRequest> orientationRequest(std::int64_t orientation, bool lock)
{
    auto request = std::make_shared<GVFSetInterfaceOrientationRequest>();
    request->interfaceOrientation = orientation;
    request->lockOrientation = lock;
    return request;
}

std::uint32_t readLittleEndian32(const Value::Data& bytes, std::size_t offset)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(bytes[offset + i]) << (8 * i);
    return value;
}

// A teacher turns the simulated tablet; it needs no consent.
class InterfaceOrientationTest : public TeacherSessionTest {
protected:
    void SetUp() override
    {
        TeacherSessionTest::SetUp();
        homarch = tablet->homarchService();
        display = tablet->displayLayoutService();
        teacher("A");
    }

    static std::shared_ptr<LRNDevice> device() { return LRNDevice::currentDevice(); }

    std::shared_ptr<SimulatedHomarchService> homarch;
    std::shared_ptr<SimulatedDisplayLayoutService> display;
};

TEST_F(InterfaceOrientationTest, EachOrientationIsSentInTheToolkitsNumberingBetweenAnUnlockAndTheLockAskedFor)
{
    const struct {
        std::int64_t orientation;
        std::int32_t toolkitOrientation;
    } orientations[] = {
        {GVFInterfaceOrientationPortrait, DisplayLayoutService::kOrientationPortrait},
        {GVFInterfaceOrientationLandscapeRight, DisplayLayoutService::kOrientationLandscapeRight},
        {GVFInterfaceOrientationPortraitUpsideDown, DisplayLayoutService::kOrientationPortraitUpsideDown},
        {GVFInterfaceOrientationLandscapeLeft, DisplayLayoutService::kOrientationLandscapeLeft},
    };
    for (const auto& o : orientations) {
        for (const bool lock : {false, true}) {
            SCOPED_TRACE(testing::Message() << "orientation " << o.orientation << (lock ? ", locked" : ", unlocked"));
            const std::size_t eventsBefore = display->workspaceEvents().size();
            const std::size_t locksBefore = homarch->orientationLockRequests().size();
            const std::size_t wakesBefore = homarch->wakeCount();

            auto request = sendRequest(orientationRequest(o.orientation, lock));

            expectNoResult(*request);
            const std::vector<Value::Data> events = display->workspaceEvents();
            ASSERT_EQ(events.size(), eventsBefore + 1);
            const Value::Data& event = events.back();
            ASSERT_EQ(event.size(), 92u);
            EXPECT_EQ(readLittleEndian32(event, 0), 0x20032u);
            EXPECT_EQ(readLittleEndian32(event, 72), 4u);
            EXPECT_EQ(static_cast<std::int32_t>(readLittleEndian32(event, 88)), o.toolkitOrientation);
            for (std::size_t i = 0; i < event.size(); ++i) {
                if ((i < 4) || (i >= 72 && i < 76) || i >= 88) continue;
                EXPECT_EQ(event[i], 0) << "byte " << i;
            }
            const std::vector<bool> locks = homarch->orientationLockRequests();
            EXPECT_EQ(std::vector<bool>(locks.begin() + static_cast<std::ptrdiff_t>(locksBefore), locks.end()),
                      (std::vector<bool>{false, lock}))
                << "unlocked to turn, then the lock asked for";
            EXPECT_EQ(homarch->wakeCount(), wakesBefore + 1);
            // The device model follows what the services say.
            runMainLoop();
            EXPECT_EQ(device()->observableProperties().get(OVKDevice::kInterfaceOrientationKey), Value(o.toolkitOrientation));
            EXPECT_EQ(device()->observableProperties().get(OVKDevice::kOrientationLockedKey), Value(lock));
        }
    }
}

TEST_F(InterfaceOrientationTest, OrientationZeroOnlySetsTheLock)
{
    homarch->setOrientationLocked(false);
    const std::size_t locksBefore = homarch->orientationLockRequests().size();

    auto request = sendRequest(orientationRequest(0, true));

    expectNoResult(*request);
    EXPECT_TRUE(display->workspaceEvents().empty());
    EXPECT_EQ(homarch->wakeCount(), 0u);
    const std::vector<bool> locks = homarch->orientationLockRequests();
    EXPECT_EQ(std::vector<bool>(locks.begin() + static_cast<std::ptrdiff_t>(locksBefore), locks.end()), std::vector<bool>{true});
    EXPECT_EQ(display->activeInterfaceOrientation(), DisplayLayoutService::kOrientationPortrait);
}

TEST_F(InterfaceOrientationTest, AnOrientationThatIsNotOneOfTheFourIsRefused)
{
    for (const std::int64_t orientation : {std::int64_t{-1}, std::int64_t{5}, std::int64_t{99}, std::numeric_limits<std::int64_t>::min(),
                                           std::numeric_limits<std::int64_t>::max()}) {
        SCOPED_TRACE(orientation);
        auto request = sendRequest(orientationRequest(orientation, true));

        expectError(*request, RLYErrorDomain, kRLYInvalidParameterErrorCode);
        EXPECT_EQ(request->error()->userInfo().at(std::string(kRLYInvalidParameterErrorKey)), Value("request.interfaceOrientation"));
    }
    EXPECT_TRUE(display->workspaceEvents().empty());
    EXPECT_TRUE(homarch->orientationLockRequests().empty());

    const RequestValidationCase cases[] = {{"another request", &LRNSetInterfaceOrientationOperation::validateRequest,
                                            std::make_shared<GVFFetchScreenshotRequest>(), "request"}};
    expectRequestValidation(cases);
}

}  // namespace
