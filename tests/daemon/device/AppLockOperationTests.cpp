#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "daemon/TeacherSessionTest.h"
#include "daemon/device/DeviceOperationTestEnvironment.h"
#include "daemon/device/LRNAppLockLongRunningOperation.h"
#include "daemon/device/LRNOpenAppOperation.h"
#include "daemon/device/LRNStartAppLockOperation.h"
#include "daemon/device/LRNStopAppLockOperation.h"
#include "platform/orvellakit/management/GVFAppRequests.h"
#include "platform/orvellakit/management/GVFError.h"
#include "platform/orvellakit/product/OVKError.h"
#include "platform/orvellakit/task/RLYError.h"
#include "platform/services/AccessibilityService.h"
#include "platform/services/ApplicationLaunchService.h"
#include "support/EntitlementPolicy.h"
#include "support/RequestValidationCases.h"

namespace {

using AppLock = LRNAppLockLongRunningOperation;

const std::string kNotes = "com.quillon.notes";
const std::string kBooks = "com.quillon.books";
const std::string kBrowser = "com.quillon.browser";
constexpr double kFrontDelay = SimulatedApplicationLaunchService::kDefaultFrontmostDelay;

std::shared_ptr<GVFStartAppLockRequest> startRequest(std::optional<std::string> bundleIdentifier)
{
    auto request = std::make_shared<GVFStartAppLockRequest>();
    request->bundleIdentifier = std::move(bundleIdentifier);
    return request;
}

// The restriction that locks the device to `bundleIdentifier`, and its apps and options.
Value::Dictionary singleAppRestriction(const std::string& bundleIdentifier)
{
    return Value::Dictionary{
        {std::string(PWIntersectionKey),
         Value::Dictionary{{std::string(PWFeatureAppLockBundleIDs),
                            Value::Dictionary{{std::string(PWIntersectionValuesKey), Value::Array{Value(bundleIdentifier)}}}}}},
        {std::string(PWRestrictedBoolKey),
         Value::Dictionary{{std::string(PWFeatureAppLockMultipleAppsAllowed),
                            Value::Dictionary{{std::string(PWRestrictedBoolValueKey), false},
                                              {std::string(PWRestrictedBoolPreferenceKey), false}}}}}};
}
Value::Array singleAppOptions(const std::string& bundleIdentifier)
{
    return Value::Array{Value::Dictionary{{std::string(kPWAppWhitelistIdentifierKey), Value(bundleIdentifier)}}};
}

class AppLockTest : public DeviceOperationTest {
protected:
    void SetUp() override
    {
        DeviceOperationTest::SetUp();
        profile = tablet->profileConnection();
        accessibility = tablet->accessibilityService();
        launch = tablet->applicationLaunchService();
        setPermission(PWFeatureOrvellaLockDeviceAllowed, OVKFeaturePermissionAllowed);
        bringToFront(kBrowser);
    }

    std::shared_ptr<LRNStartAppLockOperation> startAppLock(const std::string& bundleIdentifier, bool enrolled = true)
    {
        return start(LRNStartAppLockOperation::make(startRequest(bundleIdentifier), teacherContext(enrolled),
                                                    std::weak_ptr<LRNTaskOperationDelegate>(session)));
    }
    std::shared_ptr<LRNStopAppLockOperation> stopAppLock()
    {
        return start(LRNStopAppLockOperation::make(std::make_shared<GVFStopAppLockRequest>(), teacherContext(),
                                                   std::weak_ptr<LRNTaskOperationDelegate>(session)));
    }
    // Locks the device to the application and waits until it holds it with the app in front.
    std::shared_ptr<AppLock> lockTo(const std::string& bundleIdentifier)
    {
        auto starting = startAppLock(bundleIdentifier);
        advance(kFrontDelay);
        expectEndedWithoutResult(*starting);
        EXPECT_TRUE(accessibility->isSteadyModeActive());
        return starting->appLockOperation();
    }

    std::optional<Value::Dictionary> appLockRestrictions() const
    {
        return profile->clientRestrictionsForClientUUID(OVKRestrictionClientAppLockIdentifier);
    }
    // The app lock's applications of the single-app restriction, in order.
    std::vector<Value::Dictionary> restrictionInstalls() const
    {
        std::vector<Value::Dictionary> installs;
        for (const auto& call : profile->calls()) {
            if (call.function != "applyRestrictionDictionary" || !call.arguments.at("Restriction").isDictionary()) continue;
            if (call.arguments.at("ClientUUID") == Value(OVKRestrictionClientAppLockIdentifier)) installs.push_back(call.arguments);
        }
        return installs;
    }
    std::size_t profileListPosts() const
    {
        const auto posted = tablet->notifyService()->postedNames();
        return static_cast<std::size_t>(std::count(posted.begin(), posted.end(), std::string(PWProfileListChangedNotification)));
    }
    std::size_t steadyModeObservers() const
    {
        const auto observed = tablet->notifyService()->observedNames();
        return static_cast<std::size_t>(
            std::count(observed.begin(), observed.end(), std::string(AccessibilityService::kSteadyModeStatusDidChangeNotifyName)));
    }
    // The student's passcode, as the profile service tells the device model of it.
    void setPasscode(bool set)
    {
        profile->setPasscodeSet(set);
        tablet->notifyService()->simulatePost(PWProfileConnection::kPasscodeChangedNotifyName);
        runMainLoop();
        ASSERT_EQ(device->isPasscodeEnabled(), set);
    }

    std::shared_ptr<SimulatedProfileConnection> profile;
    std::shared_ptr<SimulatedAccessibilityService> accessibility;
    std::shared_ptr<SimulatedApplicationLaunchService> launch;
};

TEST(AppLockValidationTest, EachRequestMustBeOfItsClassAndTheStartMustNameAnApplication)
{
    const RequestValidationCase cases[] = {
        {"start given a stop", &LRNStartAppLockOperation::validateRequest, std::make_shared<GVFStopAppLockRequest>(), "request"},
        {"start without an application", &LRNStartAppLockOperation::validateRequest, startRequest(std::nullopt),
         "request.bundleIdentifier"},
        {"app lock without an application", &AppLock::validateRequest, startRequest(std::nullopt), "request.bundleIdentifier"},
        {"stop given a start", &LRNStopAppLockOperation::validateRequest, startRequest(kNotes), "request"},
        {"a start", &LRNStartAppLockOperation::validateRequest, startRequest(kNotes), std::nullopt},
        {"a stop", &LRNStopAppLockOperation::validateRequest, std::make_shared<GVFStopAppLockRequest>(), std::nullopt},
    };
    expectRequestValidation(cases);
}

TEST_F(AppLockTest, AStartInstallsTheSingleAppRestrictionAndEndsOnceTheDeviceIsLockedToTheApp)
{
    const std::size_t postsBefore = profileListPosts();

    auto starting = startAppLock(kNotes);

    const auto installs = restrictionInstalls();
    ASSERT_EQ(installs.size(), 1u);
    EXPECT_EQ(installs[0], (Value::Dictionary{{"Restriction", singleAppRestriction(kNotes)},
                                              {"AppsAndOptions", singleAppOptions(kNotes)},
                                              {"ClientType", Value(OVKRestrictionClientAppLockIdentifier)},
                                              {"ClientUUID", Value(OVKRestrictionClientAppLockIdentifier)},
                                              {"LocalizedClientDescription", Value()},
                                              {"LocalizedWarningMessage", Value()}}));
    EXPECT_EQ(profileListPosts(), postsBefore + 1) << "the settings changed";
    EXPECT_TRUE(device->isAppLocked());
    EXPECT_FALSE(starting->isFinished()) << "the app is not in front yet";

    advance(kFrontDelay);

    expectEndedWithoutResult(*starting);
    EXPECT_EQ(device->primaryOpenApplication(), kNotes);
    EXPECT_TRUE(log->contains(starting->description() + ": Device app locked to com.quillon.notes"));
    auto appLock = starting->appLockOperation();
    ASSERT_TRUE(appLock);
    EXPECT_FALSE(appLock->isFinished()) << "the lock holds the device after the request has ended";
    EXPECT_EQ(LRNExclusiveOperationManager::sharedManager()->exclusiveOperation(), appLock);
    EXPECT_TRUE(launch->opens().empty()) << "an unlocked device needs no prompt";
}

// With the lock feature on "Ask", the student's answer decides: a refusal leaves the device as it
// is, an approval locks it.
TEST_F(AppLockTest, AnAskFirstLockWaitsForTheStudentAndOnlyAnApprovalLocks)
{
    setPermission(PWFeatureOrvellaLockDeviceAllowed, OVKFeaturePermissionAllowed | OVKFeaturePermissionAsk);
    auto denied = startAppLock(kNotes);
    ASSERT_TRUE(tablet->alertService()->currentAlert());
    EXPECT_TRUE(restrictionInstalls().empty()) << "nothing happens before the answer";
    ASSERT_TRUE(tablet->alertService()->answer(AlertService::kResponseDefault));  // Deny
    runMainLoop();
    expectError(*denied, OVKErrorDomain, 110);
    EXPECT_TRUE(restrictionInstalls().empty());
    EXPECT_FALSE(device->isAppLocked());

    auto allowed = startAppLock(kNotes);
    ASSERT_TRUE(tablet->alertService()->currentAlert());
    ASSERT_TRUE(tablet->alertService()->answer(AlertService::kResponseAlternate));  // Allow
    runMainLoop();
    EXPECT_EQ(restrictionInstalls().size(), 1u);
    EXPECT_TRUE(device->isAppLocked());
    advance(kFrontDelay);
    expectEndedWithoutResult(*allowed);
}

TEST_F(AppLockTest, AnAppThatCannotBeLockedToIsRefusedWithItsCause)
{
    const ErrorPtr refusal = Error::make("ProfileDomain", 5);
    const struct {
        const char* name;
        std::string bundleIdentifier;
        std::function<void()> prepare;
        std::string_view domain;
        std::int64_t code;
        // Underneath a device-management 107.
        std::optional<std::pair<std::string_view, std::int64_t>> underlying;
    } cases[] = {
        {"not installed", "com.quillon.missing", [] {}, GVFErrorDomain, 107, std::pair{GVFErrorDomain, std::int64_t{3}}},
        {"restricted", kBooks, [this] { tablet->applicationRegistry()->setApplicationRestricted(kBooks, true); }, GVFErrorDomain, 107,
         std::pair{GVFErrorDomain, std::int64_t{101}}},
        {"refused by the profile service", kNotes, [this, refusal] { profile->setApplyError(refusal); }, GVFErrorDomain, 107,
         std::pair{std::string_view("ProfileDomain"), std::int64_t{5}}},
        {"not allowed", kNotes, [this] { setPermission(PWFeatureOrvellaLockDeviceAllowed, 0); }, OVKErrorDomain, 110, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();

        auto starting = startAppLock(c.bundleIdentifier);

        expectError(*starting, c.domain, c.code);
        if (c.underlying) {
            EXPECT_EQ(*starting->error()->userInfoValue(GVFBundleIdentifierErrorKey), Value(c.bundleIdentifier));
            const ErrorPtr underlying = starting->error()->underlyingError();
            ASSERT_TRUE(underlying);
            EXPECT_TRUE(underlying->is(c.underlying->first, c.underlying->second)) << underlying->description();
        }
        EXPECT_EQ(appLockRestrictions(), std::nullopt);
        EXPECT_FALSE(device->isAppLocked());
        profile->setApplyError(nullptr);
        setPermission(PWFeatureOrvellaLockDeviceAllowed, OVKFeaturePermissionAllowed);
    }
    EXPECT_EQ(AppLock::appLockErrorForBundleIdentifier(kNotes, nullptr)->userInfo(),
              (Value::Dictionary{{std::string(GVFBundleIdentifierErrorKey), Value(kNotes)}}));
}

TEST_F(AppLockTest, ARestrictionThatChangesNothingEndsTheLockAndIsRemoved)
{
    profile->setAppliesTakeNoEffect(true);

    auto starting = startAppLock(kNotes);

    expectError(*starting, RLYErrorDomain, 1);
    EXPECT_TRUE(starting->error()->userInfo().empty());
    EXPECT_EQ(restrictionInstalls().size(), 1u);
    EXPECT_EQ(appLockRestrictions(), std::nullopt) << "no restriction is left that no operation could lift";
    EXPECT_EQ(LRNExclusiveOperationManager::sharedManager()->exclusiveOperation(), nullptr);
}

TEST_F(AppLockTest, APasscodeLockedDeviceIsUnlockedFirstWhileOneWithoutAPasscodeIsLockedAtOnce)
{
    for (const bool passcode : {true, false}) {
        SCOPED_TRACE(passcode ? "passcode" : "no passcode");
        setPasscode(passcode);
        bringToFront(kBrowser);
        setScreenLocked(true);
        const std::size_t opensBefore = launch->opens().size();
        const std::size_t installsBefore = restrictionInstalls().size();

        auto starting = startAppLock(kNotes);

        if (passcode) {
            EXPECT_EQ(restrictionInstalls().size(), installsBefore) << "not before the unlock";
            const auto opens = launch->opens();
            ASSERT_EQ(opens.size(), opensBefore + 1);
            EXPECT_EQ(opens.back().bundleIdentifier, kBrowser) << "the app in front carries the prompt";
            EXPECT_EQ(opens.back().options, (Value::Dictionary{{std::string(ApplicationLaunchService::kOpenApplicationOptionUnlockDevice), true},
                                                               {std::string(ApplicationLaunchService::kOpenApplicationOptionPromptForUnlock), true}}));
            EXPECT_TRUE(log->contains(starting->appLockOperation()->description() + ": Device is locked -- prompting user to unlock"));
            setScreenLocked(false);
            EXPECT_TRUE(log->contains(starting->appLockOperation()->description() + ": Device did unlock"));
        } else {
            EXPECT_EQ(launch->opens().size(), opensBefore);
        }
        EXPECT_EQ(restrictionInstalls().size(), installsBefore + 1);
        EXPECT_EQ(appLockRestrictions(), singleAppRestriction(kNotes));
        setScreenLocked(false);
        advance(kFrontDelay);
        expectEndedWithoutResult(*starting);

        // The next round begins unlocked, from no lock at all.
        auto stopping = stopAppLock();
        accessibility->setSteadyModeActive(false);
        runMainLoop();
        expectEndedWithoutResult(*stopping);
    }
}

TEST_F(AppLockTest, AnUnlockPromptThatCannotOpenEndsTheLockWithTheLaunchsError)
{
    setPasscode(true);
    setScreenLocked(true);
    const ErrorPtr failed = Error::make(std::string(ApplicationLaunchService::kOpenApplicationErrorDomain), 4);
    launch->failNextOpen(failed);

    auto starting = startAppLock(kNotes);

    expectError(*starting, failed->domain(), failed->code());
    EXPECT_EQ(starting->error(), failed);
    EXPECT_TRUE(restrictionInstalls().empty());
}

TEST_F(AppLockTest, AStartForTheAppTheDeviceIsLockedToEndsAtOnceAndItsLockTakesOver)
{
    auto first = lockTo(kNotes);
    ASSERT_TRUE(first);

    auto again = startAppLock(kNotes);

    expectEndedWithoutResult(*again);
    EXPECT_TRUE(log->contains(again->description() + ": Device already locked to com.quillon.notes nothing to do"));
    auto second = again->appLockOperation();
    ASSERT_TRUE(second);
    EXPECT_TRUE(first->isCancelled());
    EXPECT_EQ(appLockRestrictions(), std::nullopt) << "the old lock let go";
    EXPECT_FALSE(first->isFinished()) << "it waits for the single-app mode to end";

    accessibility->setSteadyModeActive(false);
    runMainLoop();
    expectError(*first, RLYErrorDomain, kRLYCancelledErrorCode);
    EXPECT_FALSE(second->isFinished());
    EXPECT_EQ(appLockRestrictions(), singleAppRestriction(kNotes)) << "the new lock holds the device";
    EXPECT_EQ(LRNExclusiveOperationManager::sharedManager()->exclusiveOperation(), second);
}

TEST_F(AppLockTest, AStopEndsAfterTheLockHasLetGoWhenTheSingleAppModeEndsOrAfterTenSeconds)
{
    const std::size_t observersBefore = steadyModeObservers();
    for (const bool modeEnds : {true, false}) {
        SCOPED_TRACE(modeEnds ? "the mode ends" : "the mode stays on");
        bringToFront(kBrowser);
        auto appLock = lockTo(kNotes);
        ASSERT_TRUE(appLock);
        const std::size_t postsBefore = profileListPosts();

        auto stopping = stopAppLock();

        EXPECT_EQ(appLockRestrictions(), std::nullopt);
        EXPECT_EQ(profileListPosts(), postsBefore + 1);
        EXPECT_TRUE(log->contains(appLock->description() + ": Waiting for Steady mode to end"));
        EXPECT_TRUE(log->contains(appLock->description() + ": Steady mode is active"));
        EXPECT_FALSE(appLock->isFinished());
        EXPECT_FALSE(stopping->isFinished()) << "its turn comes once the lock has let go";
        EXPECT_EQ(steadyModeObservers(), observersBefore + 1);

        if (modeEnds) {
            advance(AppLock::kWaitForExitFromTetherlockTimeout / 2);
            EXPECT_FALSE(appLock->isFinished());
            accessibility->setSteadyModeActive(false);
            runMainLoop();
            expectError(*appLock, RLYErrorDomain, kRLYCancelledErrorCode);
            EXPECT_TRUE(appLock->error()->userInfo().empty());
        } else {
            advance(AppLock::kWaitForExitFromTetherlockTimeout - 0.1);
            EXPECT_FALSE(appLock->isFinished());
            advance(0.1);
            expectError(*appLock, GVFErrorDomain, 106);
            const ErrorPtr underlying = appLock->error()->underlyingError();
            ASSERT_TRUE(underlying);
            EXPECT_TRUE(underlying->is(RLYErrorDomain, kRLYCancelledErrorCode)) << underlying->description();
            accessibility->setSteadyModeActive(false);
        }
        expectEndedWithoutResult(*stopping);
        EXPECT_EQ(steadyModeObservers(), observersBefore) << "the lock's registration went with it";
        EXPECT_EQ(LRNExclusiveOperationManager::sharedManager()->exclusiveOperation(), nullptr);
        runMainLoop();
    }
}

TEST_F(AppLockTest, OnlyTheFirstCancelActs)
{
    auto appLock = lockTo(kNotes);
    ASSERT_TRUE(appLock);

    appLock->cancel();
    appLock->cancel();
    runMainLoop();
    appLock->cancel();
    runMainLoop();

    std::size_t cancels = 0;
    for (const auto& line : log->messages(LogLevel::Info)) cancels += line == appLock->description() + ": Operation canceled";
    EXPECT_EQ(cancels, 1u);
    accessibility->setSteadyModeActive(false);
    runMainLoop();
    expectError(*appLock, RLYErrorDomain, kRLYCancelledErrorCode);
}

TEST_F(AppLockTest, CancellingAStartThatWaitsCancelsItsLockAndEndsWithTheLocksError)
{
    // The app never comes to the front by itself.
    launch->setFrontmostDelay(std::nullopt);
    auto starting = startAppLock(kNotes);
    ASSERT_FALSE(starting->isFinished());
    auto appLock = starting->appLockOperation();
    ASSERT_TRUE(appLock);

    starting->cancel();
    runMainLoop();
    EXPECT_TRUE(appLock->isCancelled());
    EXPECT_FALSE(starting->isFinished()) << "it waits for its lock to end";
    advance(AppLock::kWaitForExitFromTetherlockTimeout);

    expectError(*appLock, GVFErrorDomain, 106);
    expectError(*starting, GVFErrorDomain, 106);
    EXPECT_EQ(starting->error(), appLock->error());
    EXPECT_EQ(appLockRestrictions(), std::nullopt);
}

TEST_F(AppLockTest, AStopSupersededBeforeItsTurnEndsCancelledAndTheNewcomerProceeds)
{
    auto appLock = lockTo(kNotes);
    ASSERT_TRUE(appLock);
    auto firstStop = stopAppLock();
    ASSERT_FALSE(firstStop->isFinished());

    auto secondStop = stopAppLock();

    // The newcomer waits only for the request recorded before it, which ends at once.
    expectError(*firstStop, RLYErrorDomain, kRLYCancelledErrorCode);
    EXPECT_TRUE(firstStop->error()->userInfo().empty());
    EXPECT_TRUE(log->contains(firstStop->description() + ": Superseded before becoming exclusive"));
    expectEndedWithoutResult(*secondStop);
    accessibility->setSteadyModeActive(false);
    runMainLoop();
    expectError(*appLock, RLYErrorDomain, kRLYCancelledErrorCode);
}

TEST_F(AppLockTest, AnyLaterExclusiveRequestEndsTheLock)
{
    auto appLock = lockTo(kNotes);
    ASSERT_TRUE(appLock);

    auto request = std::make_shared<GVFOpenAppRequest>();
    request->bundleIdentifier = kBrowser;
    setPermission(PWFeatureOrvellaOpenAppAllowed, OVKFeaturePermissionAllowed);
    auto opening = start(LRNOpenAppOperation::make(request, teacherContext(), std::weak_ptr<LRNTaskOperationDelegate>(session)));

    EXPECT_EQ(appLockRestrictions(), std::nullopt);
    accessibility->setSteadyModeActive(false);
    runMainLoop();
    expectError(*appLock, RLYErrorDomain, kRLYCancelledErrorCode);
    advance(kFrontDelay);
    expectEndedWithoutResult(*opening);
}

TEST_F(AppLockTest, AClassWithoutAnEnrollmentRecordIsRefused)
{
    auto starting = startAppLock(kNotes, false);

    expectError(*starting, OVKErrorDomain, 16);
    EXPECT_FALSE(starting->appLockOperation());
    EXPECT_TRUE(restrictionInstalls().empty());
}

// The daemon itself, with a teacher's device of an enrolled class as its client.
class AppLockThroughTheDaemonTest : public TeacherSessionTest {
protected:
    // The app lock's installs and removals each tell the system.
    std::size_t progress() const override
    {
        const auto posted = tablet->notifyService()->postedNames();
        return static_cast<std::size_t>(std::count(posted.begin(), posted.end(), std::string(PWProfileListChangedNotification)));
    }
};

TEST_F(AppLockThroughTheDaemonTest, ATeacherLocksTheTabletToAnAppAndStopsIt)
{
    profile->setSetting(std::string(PWFeatureOrvellaLockDeviceAllowed), std::nullopt, {1, false});
    acceptedTeacher("A");

    auto starting = sendRequest(startRequest(kNotes));
    clock->advance(kFrontDelay);
    expectNoResult(*starting);
    EXPECT_EQ(LRNDevice::currentDevice()->primaryOpenApplication(), kNotes);
    EXPECT_TRUE(LRNDevice::currentDevice()->isAppLocked());

    auto stopping = sendRequest(std::make_shared<GVFStopAppLockRequest>());
    EXPECT_FALSE(stopping->isFinished());
    tablet->accessibilityService()->setSteadyModeActive(false);
    expectNoResult(*stopping);
    EXPECT_FALSE(LRNDevice::currentDevice()->isAppLocked());
}


TEST_F(AppLockThroughTheDaemonTest, TheConfigurationInterfaceNamesTheAppLocksRestrictionWhileTheLockHolds)
{
    profile->setSetting(std::string(PWFeatureOrvellaLockDeviceAllowed), std::nullopt, {1, false});
    acceptedTeacher("A");
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return teacher("A")->isConnected(); }, kRealTimeGuard));
    // From now on this user's clients are the pane's: they get the configuration interface.
    grantEntitlementsToThisUser({{"com.quillon.learnerd.configuration", true}});
    auto configuration = RLYTaskClientSession::make(DaemonSettings::shared()->socketPath(),
                                                    std::string(RLYWireMessage::kConfigurationInterface), {}, {});
    ErrorPtr error;
    ASSERT_TRUE(configuration->connect(&error)) << error->description();
    RunLoop::main().runUntil([&] { return configuration->isConnected() || configuration->isInvalidated(); }, kRealTimeGuard);
    ASSERT_TRUE(configuration->isConnected());
    const auto activeRestrictions = [&] {
        std::optional<Value::Array> reply;
        configuration->call("fetchSetOfActiveRestrictionUUIDsForClientType", {Value("any client type")},
                            [&](Value::Array values, ErrorPtr) { reply = std::move(values); });
        EXPECT_TRUE(RunLoop::main().runUntil([&] { return reply.has_value(); }, kRealTimeGuard));
        return reply.value_or(Value::Array{});
    };
    const Value::Array none{Value(Value::Array{}), Value::null()};
    EXPECT_EQ(activeRestrictions(), none);

    auto starting = sendRequest(startRequest(kNotes));
    clock->advance(kFrontDelay);
    expectNoResult(*starting);
    EXPECT_EQ(activeRestrictions(), (Value::Array{Value(Value::Array{Value(OVKRestrictionClientAppLockIdentifier)}), Value::null()}));

    auto stopping = sendRequest(std::make_shared<GVFStopAppLockRequest>());
    tablet->accessibilityService()->setSteadyModeActive(false);
    expectNoResult(*stopping);
    EXPECT_EQ(activeRestrictions(), none) << "the lock has let go";
    configuration->invalidate();
    runMainLoop();
}

}  // namespace
