#include "daemon/device/LRNOpenAppOperation.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "daemon/TeacherSessionTest.h"
#include "daemon/device/DeviceOperationTestEnvironment.h"
#include "platform/orvellakit/management/GVFAppRequests.h"
#include "platform/orvellakit/management/GVFError.h"
#include "platform/orvellakit/product/OVKError.h"
#include "platform/orvellakit/task/RLYError.h"
#include "platform/services/ApplicationLaunchService.h"
#include "support/RequestValidationCases.h"
#include "support/WorkerThread.h"

namespace {

const std::string kNotes = "com.quillon.notes";
const std::string kBrowser = "com.quillon.browser";
const std::string kCamera = "com.quillon.camera";
const std::string kHomarch = "com.quillon.homarch";

enum Button : std::uint64_t { kDeny = 0, kAllow = 1, kAlwaysAllow = 2 };

// The app lock's client restrictions, as the app lock sets them: only `bundleIdentifier` may run.
Value::Dictionary appLockRestriction(const std::string& bundleIdentifier)
{
    return Value::Dictionary{
        {std::string(PWIntersectionKey),
         Value::Dictionary{{std::string(PWFeatureAppLockBundleIDs),
                            Value::Dictionary{{std::string(PWIntersectionValuesKey), Value::Array{Value(bundleIdentifier)}}}}}}};
}

class OpenAppOperationTest : public DeviceOperationTest {
protected:
    void SetUp() override
    {
        DeviceOperationTest::SetUp();
        launch = tablet->applicationLaunchService();
        registry = tablet->applicationRegistry();
        profile = tablet->profileConnection();
        setPermission(PWFeatureOrvellaOpenAppAllowed, OVKFeaturePermissionAllowed);
        bringToFront(kBrowser);
    }

    std::shared_ptr<LRNOpenAppOperation> openApp(const std::string& bundleIdentifier, std::optional<std::string> activityType = std::nullopt,
                                                 std::optional<Value::Data> activityData = std::nullopt, bool enrolled = true)
    {
        auto request = std::make_shared<GVFOpenAppRequest>();
        request->bundleIdentifier = bundleIdentifier;
        request->activityType = std::move(activityType);
        request->activityData = std::move(activityData);
        return start(LRNOpenAppOperation::make(request, teacherContext(enrolled), std::weak_ptr<LRNTaskOperationDelegate>(session)));
    }

    // The options of an open that unlocks the device, with the activity's action when given.
    static Value::Dictionary unlockOptions(std::optional<ActivityContinuationAction::Settings> activity = std::nullopt)
    {
        Value::Dictionary options{{std::string(ApplicationLaunchService::kOpenApplicationOptionUnlockDevice), true},
                                  {std::string(ApplicationLaunchService::kOpenApplicationOptionPromptForUnlock), true}};
        if (activity)
            options.emplace(std::string(ApplicationLaunchService::kOpenApplicationOptionActions),
                            Value::Array{Value(std::make_shared<ActivityContinuationAction>(*activity))});
        return options;
    }

    // The app lock holds the device to `bundleIdentifier` through the profile service.
    void lockToApp(const std::string& bundleIdentifier) const
    {
        ASSERT_TRUE(profile->applyRestrictionDictionary(appLockRestriction(bundleIdentifier), OVKRestrictionClientAppLockIdentifier,
                                                        OVKRestrictionClientAppLockIdentifier, nullptr, nullptr, nullptr));
    }
    std::optional<Value::Dictionary> appLockRestrictions() const
    {
        return profile->clientRestrictionsForClientUUID(OVKRestrictionClientAppLockIdentifier);
    }

    std::shared_ptr<SimulatedApplicationLaunchService> launch;
    std::shared_ptr<SimulatedApplicationRegistry> registry;
    std::shared_ptr<SimulatedProfileConnection> profile;
};

TEST(OpenAppValidationTest, TheRequestMustBeAnOpenAppRequestNamingAnApplication)
{
    auto named = std::make_shared<GVFOpenAppRequest>();
    named->bundleIdentifier = kNotes;
    auto unnamed = std::make_shared<GVFOpenAppRequest>();
    unnamed->activityType = "com.quillon.notes.editing";
    const auto validate = &LRNOpenAppOperation::validateRequest;
    const RequestValidationCase cases[] = {
        {"another request", validate, std::make_shared<ActivityContinuationAction>(ActivityContinuationAction::Settings{}), "request"},
        {"no bundle identifier", validate, unnamed, "request.bundleIdentifier"},
        {"a bundle identifier", validate, named, std::nullopt},
    };
    expectRequestValidation(cases);
}

TEST_F(OpenAppOperationTest, AnAllowedOpenOpensTwiceOnAnUnlockedDeviceAndEndsOnceTheAppIsInFront)
{
    // The launch service answers on a thread of its own.
    WorkerThread worker;
    launch->setCallbackExecutor(worker);

    auto operation = openApp(kNotes);
    worker.drain();
    runMainLoop();
    worker.drain();
    runMainLoop();

    ASSERT_EQ(launch->openedBundleIdentifiers(), (std::vector<std::string>{kNotes, kNotes}));
    for (const auto& open : launch->opens()) EXPECT_EQ(open.options, unlockOptions());
    EXPECT_FALSE(operation->isFinished()) << "it waits for the application to come to the front";
    EXPECT_TRUE(log->contains(operation->description() + ": Waiting for com.quillon.notes to become active"));
    EXPECT_TRUE(log->contains(operation->description() + ": com.quillon.browser is currently active"));

    advance(SimulatedApplicationLaunchService::kDefaultFrontmostDelay);

    expectEndedWithoutResult(*operation);
    EXPECT_EQ(device->primaryOpenApplication(), kNotes);
    EXPECT_TRUE(log->contains(operation->description() + ": com.quillon.notes did become active"));
    EXPECT_TRUE(tablet->alertService()->alerts().empty()) << "an allowed feature asks nothing";
    EXPECT_EQ(LRNExclusiveOperationManager::sharedManager()->exclusiveOperation(), nullptr);
}

TEST_F(OpenAppOperationTest, AnAppAlreadyInFrontOrBesideTheFrontOneEndsTheWaitAtOnce)
{
    for (const bool secondary : {false, true}) {
        SCOPED_TRACE(secondary ? "secondary" : "primary");
        tablet->displayLayoutService()->setLayout(
            secondary ? DisplayLayout{{DisplayLayoutElement{DisplayLayoutElement::kRolePrimary, 0, kBrowser, std::nullopt},
                                       DisplayLayoutElement{DisplayLayoutElement::kRoleSide, DisplayLayoutElement::kLevelBesidePrimary,
                                                            kNotes, std::nullopt}}}
                      : DisplayLayout{{DisplayLayoutElement{DisplayLayoutElement::kRolePrimary, 0, kNotes, std::nullopt}}});
        runMainLoop();
        launch->setFrontmostDelay(std::nullopt);

        auto operation = openApp(kNotes);

        expectEndedWithoutResult(*operation);
        EXPECT_TRUE(log->contains(operation->description() + ": com.quillon.notes is already active"));
    }
}

TEST_F(OpenAppOperationTest, AnActivityGoesAlongOnlyWithBothItsTypeAndItsData)
{
    const Value::Data data{1, 2, 3};
    const struct {
        const char* name;
        std::optional<std::string> type;
        std::optional<Value::Data> data;
        bool withAction;
    } cases[] = {
        {"type and data", "com.quillon.notes.editing", data, true},
        {"type without data", "com.quillon.notes.editing", std::nullopt, false},
        {"data without type", std::nullopt, data, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bringToFront(kBrowser);
        const std::size_t opensBefore = launch->opens().size();

        auto operation = openApp(kNotes, c.type, c.data);
        advance(SimulatedApplicationLaunchService::kDefaultFrontmostDelay);

        expectEndedWithoutResult(*operation);
        const auto opens = launch->opens();
        ASSERT_EQ(opens.size(), opensBefore + 2);
        const auto expected = c.withAction ? unlockOptions(ActivityContinuationAction::Settings{
                                                 {ActivityContinuationAction::kActivityTypeSetting, Value(*c.type)},
                                                 {ActivityContinuationAction::kActivityDataSetting, Value(*c.data)}})
                                           : unlockOptions();
        EXPECT_EQ(opens[opensBefore].options, expected);
        EXPECT_EQ(opens[opensBefore + 1].options, expected);
    }
}

TEST_F(OpenAppOperationTest, AnAskFirstFeatureIsAskedAndOnlyAnAllowingAnswerOpens)
{
    const struct {
        const char* name;
        std::uint64_t button;
        bool opens;
    } cases[] = {
        {"Deny", kDeny, false},
        {"Allow", kAllow, true},
        {"Always Allow", kAlwaysAllow, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setPermission(PWFeatureOrvellaOpenAppAllowed, OVKFeaturePermissionAllowed | OVKFeaturePermissionAsk);
        tokens->deauthenticateToken(std::string(kSessionToken) + "-" + std::string(PWFeatureOrvellaOpenAppAllowed));
        bringToFront(kBrowser);
        const std::size_t opensBefore = launch->opens().size();

        auto operation = openApp(kNotes);
        auto shown = tablet->alertService()->currentAlert();
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->header(), "Ms Lee wants to open an app on your Tabrix");
        EXPECT_EQ(launch->opens().size(), opensBefore) << "nothing opens before the answer";

        ASSERT_TRUE(tablet->alertService()->answer(c.button));
        runMainLoop();
        advance(SimulatedApplicationLaunchService::kDefaultFrontmostDelay);

        if (c.opens) {
            expectEndedWithoutResult(*operation);
            EXPECT_EQ(launch->opens().size(), opensBefore + 2);
        } else {
            expectError(*operation, OVKErrorDomain, 110);
            EXPECT_EQ(launch->opens().size(), opensBefore);
        }
    }
}

TEST_F(OpenAppOperationTest, AnAppNotInstalledOrRestrictedIsRefusedBeforeTheDeviceIsTakenOver)
{
    const struct {
        const char* name;
        void (*prepare)(SimulatedApplicationRegistry&);
        std::int64_t code;
    } cases[] = {
        {"not installed", [](SimulatedApplicationRegistry& r) { r.uninstallApplications({kNotes}); }, 3},
        {"a removed system app", [](SimulatedApplicationRegistry& r) { r.setSystemApplicationRemoved(kNotes, true); }, 3},
        {"restricted", [](SimulatedApplicationRegistry& r) { r.setApplicationRestricted(kNotes, true); }, 101},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        registry->finishInstallingApplications({kNotes});
        registry->setSystemApplicationRemoved(kNotes, false);
        registry->setApplicationRestricted(kNotes, false);
        c.prepare(*registry);
        lockToApp(kCamera);

        auto operation = openApp(kNotes);

        expectError(*operation, GVFErrorDomain, c.code);
        EXPECT_EQ(operation->error()->userInfo(), (Value::Dictionary{{std::string(GVFBundleIdentifierErrorKey), Value(kNotes)}}));
        EXPECT_TRUE(launch->opens().empty());
        EXPECT_FALSE(log->contains(operation->description() + ": Request to become exclusive"));
        EXPECT_EQ(appLockRestrictions(), appLockRestriction(kCamera)) << "the app lock's restrictions are back";
    }
}

TEST_F(OpenAppOperationTest, AnAppRestrictedOnlyByTheAppLockPassesAndTheAppLocksRestrictionsAreBackAfterTheCheck)
{
    lockToApp(kCamera);
    ASSERT_TRUE(registry->recordForBundleIdentifier(kNotes)->isRestricted());

    ErrorPtr error;
    EXPECT_TRUE(LRNOpenAppOperation::isBundleIdentifierInstalled(kNotes, &error)) << error->description();
    EXPECT_EQ(appLockRestrictions(), appLockRestriction(kCamera));
    EXPECT_TRUE(registry->recordForBundleIdentifier(kNotes)->isRestricted());

    // Restored even when what ran in between threw.
    EXPECT_THROW(LRNOpenAppOperation::temporarilySuspendClientRestrictionsAndPerformBlock([&] {
                     EXPECT_FALSE(appLockRestrictions());
                     throw std::runtime_error("the block failed");
                 }),
                 std::runtime_error);
    EXPECT_EQ(appLockRestrictions(), appLockRestriction(kCamera));

    // Without app-lock restrictions nothing is lifted or applied.
    ASSERT_TRUE(profile->applyRestrictionDictionary(std::nullopt, OVKRestrictionClientAppLockIdentifier, OVKRestrictionClientAppLockIdentifier,
                                                    nullptr, nullptr, nullptr));
    const std::size_t callsBefore = profile->calls().size();
    bool ran = false;
    LRNOpenAppOperation::temporarilySuspendClientRestrictionsAndPerformBlock([&] { ran = true; });
    EXPECT_TRUE(ran);
    const auto calls = profile->calls();
    ASSERT_EQ(calls.size(), callsBefore + 1);
    EXPECT_EQ(calls.back().function, "clientRestrictionsForClientUUID");
}

TEST_F(OpenAppOperationTest, OnALockedDeviceTheAppOpensAgainAfterTheUnlockAndALockScreenAppGoesByTheHomeScreen)
{
    const Value::Data data{9};
    const struct {
        const char* name;
        std::string bundleIdentifier;
        std::string firstOpened;
        bool firstWithActivity;
    } cases[] = {
        {"an ordinary app", kNotes, kNotes, true},
        {"an app the lock screen shows", kCamera, kHomarch, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bringToFront(kBrowser);
        setScreenLocked(true);
        ASSERT_EQ(device->lockState(), LRNDevice::kLockStateScreenLocked);
        const std::size_t opensBefore = launch->opens().size();
        const auto withActivity = unlockOptions(ActivityContinuationAction::Settings{
            {ActivityContinuationAction::kActivityTypeSetting, Value("com.quillon.editing")},
            {ActivityContinuationAction::kActivityDataSetting, Value(data)}});

        auto operation = openApp(c.bundleIdentifier, "com.quillon.editing", data);
        advance(SimulatedApplicationLaunchService::kDefaultFrontmostDelay);

        auto opens = launch->opens();
        ASSERT_EQ(opens.size(), opensBefore + 1) << "the second open waits for the unlock";
        EXPECT_EQ(opens.back().bundleIdentifier, c.firstOpened);
        EXPECT_EQ(opens.back().options, c.firstWithActivity ? withActivity : unlockOptions());
        EXPECT_FALSE(operation->isFinished());
        EXPECT_EQ(device->primaryOpenApplication(), kBrowser) << "nothing comes to the front of a locked screen";

        setScreenLocked(false);
        opens = launch->opens();
        ASSERT_EQ(opens.size(), opensBefore + 2);
        EXPECT_EQ(opens.back().bundleIdentifier, c.bundleIdentifier);
        EXPECT_EQ(opens.back().options, withActivity);
        EXPECT_TRUE(log->contains(operation->description() + ": Device did unlock"));

        advance(SimulatedApplicationLaunchService::kDefaultFrontmostDelay);
        expectEndedWithoutResult(*operation);
    }
    EXPECT_TRUE(log->contains("Opening directly to homarch to bypass lock screen embedded app com.quillon.camera"));
}

TEST_F(OpenAppOperationTest, TheLaunchWaitingForTheUnlockCountsAsSuccessAndAnyOtherErrorEndsTheRequestUnchanged)
{
    const ErrorPtr waiting = Error::make(std::string(ApplicationLaunchService::kOpenApplicationErrorDomain),
                                         ApplicationLaunchService::kOpenApplicationErrorWaitingForUnlock);
    const ErrorPtr failed = Error::make(std::string(ApplicationLaunchService::kOpenApplicationErrorDomain), 4,
                                        {{"Reason", Value("no such scene")}});
    const struct {
        const char* name;
        ErrorPtr first;
        ErrorPtr second;
        ErrorPtr expected;  // none: ends without a result
    } cases[] = {
        {"the first open waits for the unlock", waiting, nullptr, nullptr},
        {"both opens wait for the unlock", waiting, waiting, nullptr},
        {"the first open fails", failed, nullptr, failed},
        {"the open after the unlock fails", nullptr, failed, failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bringToFront(kBrowser);
        // A scripted error answers an open and keeps the application from the front.
        launch->failNextOpen(c.first);
        if (c.second) launch->failNextOpen(c.second);
        const std::size_t opensBefore = launch->opens().size();

        auto operation = openApp(kNotes);
        advance(SimulatedApplicationLaunchService::kDefaultFrontmostDelay);
        if (!operation->isFinished()) bringToFront(kNotes);

        if (c.expected) {
            expectError(*operation, c.expected->domain(), c.expected->code());
            EXPECT_EQ(operation->error(), c.expected) << "passed on as the service gave it";
        } else {
            expectEndedWithoutResult(*operation);
        }
        EXPECT_EQ(launch->opens().size(), opensBefore + (c.expected == c.first && c.first ? 1 : 2));
    }
}

TEST_F(OpenAppOperationTest, AnotherAppComingToTheFrontEndsTheWaitWithAnErrorEvenWhenTheRequestedOneIsBesideIt)
{
    launch->setFrontmostDelay(std::nullopt);
    auto operation = openApp(kNotes);
    ASSERT_FALSE(operation->isFinished());

    tablet->displayLayoutService()->setLayout(
        DisplayLayout{{DisplayLayoutElement{DisplayLayoutElement::kRolePrimary, 0, kCamera, std::nullopt},
                       DisplayLayoutElement{DisplayLayoutElement::kRoleSide, DisplayLayoutElement::kLevelBesidePrimary, kNotes,
                                            std::nullopt}}});
    runMainLoop();

    expectError(*operation, GVFErrorDomain, 101);
    EXPECT_EQ(operation->error()->userInfo(), (Value::Dictionary{{std::string(GVFBundleIdentifierErrorKey), Value(kNotes)}}));
    EXPECT_TRUE(log->contains(operation->description() + ": unexpected active app: com.quillon.camera"));
}

TEST_F(OpenAppOperationTest, ALaterExclusiveRequestEndsOneThatWaitsForItsAppAndThenProceeds)
{
    launch->setFrontmostDelay(std::nullopt);
    auto first = openApp(kNotes);
    ASSERT_FALSE(first->isFinished());
    launch->setFrontmostDelay(SimulatedApplicationLaunchService::kDefaultFrontmostDelay);

    auto second = openApp(kCamera);

    expectError(*first, RLYErrorDomain, kRLYCancelledErrorCode);
    EXPECT_TRUE(first->error()->userInfo().empty());
    advance(SimulatedApplicationLaunchService::kDefaultFrontmostDelay);
    expectEndedWithoutResult(*second);
    EXPECT_EQ(launch->openedBundleIdentifiers(), (std::vector<std::string>{kNotes, kNotes, kCamera, kCamera}));
    EXPECT_EQ(device->primaryOpenApplication(), kCamera);
}

TEST_F(OpenAppOperationTest, ACancelEndsTheRequestAtEachStageAndNothingHappensAfterwards)
{
    // While the prompt is up: the prompt goes, then the request ends.
    setPermission(PWFeatureOrvellaOpenAppAllowed, OVKFeaturePermissionAllowed | OVKFeaturePermissionAsk);
    auto asking = openApp(kNotes);
    ASSERT_TRUE(tablet->alertService()->currentAlert());
    asking->cancel();
    runMainLoop();
    expectError(*asking, RLYErrorDomain, kRLYCancelledErrorCode);
    EXPECT_FALSE(tablet->alertService()->currentAlert());
    setPermission(PWFeatureOrvellaOpenAppAllowed, OVKFeaturePermissionAllowed);

    // While the launch service has not answered: its late answer opens nothing more.
    launch->setAnswersHeld(true);
    auto opening = openApp(kNotes);
    ASSERT_EQ(launch->opens().size(), 1u);
    opening->cancel();
    runMainLoop();
    expectError(*opening, RLYErrorDomain, kRLYCancelledErrorCode);
    launch->setAnswersHeld(false);
    launch->releaseHeldAnswers();
    runMainLoop();
    EXPECT_EQ(launch->opens().size(), 1u);

    // While waiting for the unlock, and while waiting for the app: a later unlock or app in front
    // changes nothing.
    for (const bool locked : {true, false}) {
        SCOPED_TRACE(locked ? "waiting for the unlock" : "waiting for the app");
        launch->setFrontmostDelay(std::nullopt);
        bringToFront(kBrowser);
        setScreenLocked(locked);
        auto waiting = openApp(kNotes);
        ASSERT_FALSE(waiting->isFinished());
        const std::size_t opens = launch->opens().size();

        waiting->cancel();
        runMainLoop();
        expectError(*waiting, RLYErrorDomain, kRLYCancelledErrorCode);

        setScreenLocked(false);
        bringToFront(kCamera);
        EXPECT_EQ(launch->opens().size(), opens);
        EXPECT_EQ(waiting->error()->code(), kRLYCancelledErrorCode);
    }
    EXPECT_FALSE(log->contains("unexpected active app"));
    EXPECT_FALSE(log->contains("did become active"));
}

TEST_F(OpenAppOperationTest, AClassWithoutAnEnrollmentRecordIsRefused)
{
    auto operation = openApp(kNotes, std::nullopt, std::nullopt, false);

    expectError(*operation, OVKErrorDomain, 16);
    EXPECT_TRUE(operation->error()->userInfo().empty());
    EXPECT_TRUE(launch->opens().empty());
}

class OpenAppOnTheLoginScreenTest : public OpenAppOperationTest {
protected:
    void prepareTablet() override { showLoginScreen(); }
};

TEST_F(OpenAppOnTheLoginScreenTest, NoAppOpensWhileNoUserIsLoggedIn)
{
    auto operation = openApp(kNotes);

    expectError(*operation, OVKErrorDomain, 106);
    EXPECT_TRUE(launch->opens().empty());
}

// The daemon itself, listening on its local service, and a teacher's device of an enrolled class
// as its client.
class OpenAppThroughTheDaemonTest : public TeacherSessionTest {
protected:
    std::size_t progress() const override { return tablet->applicationLaunchService()->opens().size(); }
};

TEST_F(OpenAppThroughTheDaemonTest, ATeachersSessionOpensAnAppAndTheTabletShowsItInFront)
{
    profile->setSetting(std::string(PWFeatureOrvellaOpenAppAllowed), std::nullopt, {1, false});
    acceptedTeacher("A");
    auto request = std::make_shared<GVFOpenAppRequest>();
    request->bundleIdentifier = kNotes;

    auto operation = sendRequest(request);
    auto launch = tablet->applicationLaunchService();
    RunLoop::main().runUntil([&] { return launch->opens().size() == 2 || operation->isFinished(); }, kRealTimeGuard);
    runMainLoop();
    EXPECT_FALSE(operation->isFinished()) << "it waits for the application to come to the front";
    clock->advance(SimulatedApplicationLaunchService::kDefaultFrontmostDelay);

    expectNoResult(*operation);
    EXPECT_EQ(LRNDevice::currentDevice()->primaryOpenApplication(), kNotes);
    EXPECT_EQ(launch->openedBundleIdentifiers(), (std::vector<std::string>{kNotes, kNotes}));
}

}  // namespace
