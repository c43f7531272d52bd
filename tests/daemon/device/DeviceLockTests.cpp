#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../TeacherSessionTest.h"
#include "daemon/core/LRNDevice.h"
#include "daemon/core/LRNExclusiveOperationManager.h"
#include "daemon/core/LRNTaskOperationContext.h"
#include "daemon/device/LRNLockLongRunningOperation.h"
#include "daemon/device/LRNManagementLockOperation.h"
#include "daemon/device/LRNManagementUnlockOperation.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/orvellakit/management/GVFAppRequests.h"
#include "platform/orvellakit/management/GVFError.h"
#include "platform/orvellakit/management/GVFManagementLockRequests.h"
#include "platform/orvellakit/product/OVKError.h"
#include "platform/orvellakit/task/RLYError.h"
#include "platform/orvellakit/task/RLYOperationQueue.h"
#include "platform/services/HomarchService.h"
#include "platform/services/MediaService.h"
#include "platform/services/PWConstants.h"
#include "support/RequestValidationCases.h"

namespace {

using SettingValue = SimulatedProfileConnection::SettingValue;
using Lock = LRNLockLongRunningOperation;

constexpr std::string_view kBundle = Lock::kLockScreenPluginBundleName;
constexpr std::uint64_t kJoin = 0;

std::shared_ptr<GVFManagementLockRequest> lockRequest(std::optional<std::string> passcode = std::nullopt,
                                                      std::optional<std::string> label = std::nullopt)
{
    auto request = std::make_shared<GVFManagementLockRequest>();
    request->passcode = std::move(passcode);
    request->lockedByLabel = std::move(label);
    return request;
}

// Runs what an operation hands up on one queue, as the daemon does, for operations made here.
class MadeSession final : public Object, public LRNTaskOperationDelegate {
public:
    void needsToEnqueueOperation(LRNTaskOperation&, const std::shared_ptr<RLYOperation>& operation) override
    {
        queue->addOperation(operation);
    }

    std::shared_ptr<RLYOperationQueue> queue = RLYOperationQueue::make("made requests");
};

// Teachers lock and unlock the simulated tablet over the daemon's local service; the test acts
// as the lock-screen plug-in.
class DeviceLockTest : public TeacherSessionTest {
protected:
    void SetUp() override
    {
        TeacherSessionTest::SetUp();
        plugins = tablet->lockScreenPluginService();
        homarch = tablet->homarchService();
        allowLocking();
        callsAtStart = plugins->calls().size();
        didLock = NotificationCenter::defaultCenter()->addObserver(
            std::string(LRNLockLongRunningOperationDidLockNotification), nullptr,
            [this](const Notification& notification) { lockNotifications.push_back({"did-lock", notification.userInfo()}); });
        didUnlock = NotificationCenter::defaultCenter()->addObserver(
            std::string(LRNLockLongRunningOperationDidUnlockNotification), nullptr,
            [this](const Notification& notification) { lockNotifications.push_back({"did-unlock", notification.userInfo()}); });
    }

    void TearDown() override
    {
        NotificationCenter::defaultCenter()->removeObserver(didLock);
        NotificationCenter::defaultCenter()->removeObserver(didUnlock);
        TeacherSessionTest::TearDown();
    }

    void allowLocking(bool askFirst = false)
    {
        profile->setSetting(std::string(PWFeatureOrvellaLockDeviceAllowed), std::nullopt, SettingValue{1, askFirst});
    }

    static std::shared_ptr<LRNDevice> device() { return LRNDevice::currentDevice(); }
    // The exclusive operation: the lock that holds the device, while one does.
    static std::shared_ptr<Lock> heldLock()
    {
        return std::dynamic_pointer_cast<Lock>(LRNExclusiveOperationManager::sharedManager()->exclusiveOperation());
    }

    // The plug-in posts one of its names; the main run loop runs until the daemon has heard it.
    void postAsPlugin(std::string_view notifyName)
    {
        ASSERT_TRUE(plugins->postAsPlugin(kBundle, notifyName)) << "the plug-in is not loaded";
        settleAfter([] {});
    }
    bool pluginLoaded() const { return plugins->loadedBundles().contains(kBundle); }
    // The test's calls of the plug-in service: start-up takes the plug-in down first.
    bool pluginUntouched() const { return plugins->calls().size() == callsAtStart; }
    // A lock goes on once it has shown its plug-in, and once the device is told of it; an app
    // being opened, once it has asked for the app.
    std::size_t progress() const override
    {
        return plugins->calls().size() + lockNotifications.size() + tablet->applicationLaunchService()->opens().size();
    }

    // A lock from an accepted teacher, on screen and in effect: lock state 3.
    std::shared_ptr<Lock> lockDevice(const std::string& clientToken = "A", std::optional<std::string> passcode = "2580")
    {
        acceptedTeacher(clientToken);
        auto request = sendRequest(lockRequest(std::move(passcode)), clientToken);
        EXPECT_FALSE(request->isFinished()) << "it waits for the lock screen";
        postAsPlugin(Lock::kPluginDidAppearNotifyName);
        expectNoResult(*request);
        EXPECT_EQ(device()->lockState(), LRNDevice::kLockStateLockedByInstructor);
        return heldLock();
    }


    std::shared_ptr<SimulatedLockScreenPluginService> plugins;
    std::shared_ptr<SimulatedHomarchService> homarch;
    std::size_t callsAtStart = 0;
    std::vector<std::pair<std::string, Value::Dictionary>> lockNotifications;
    NotificationCenter::ObserverToken didLock;
    NotificationCenter::ObserverToken didUnlock;
    std::shared_ptr<MadeSession> madeSession = std::make_shared<MadeSession>();
};

TEST(LRNLockLongRunningOperationTest, APasscodeIsFourASCIIDigits)
{
    const struct {
        const char* name;
        std::optional<std::string> passcode;
        bool valid;
    } cases[] = {
        {"none", std::nullopt, true},
        {"four digits", "1234", true},
        {"zeros", "0000", true},
        {"three digits", "123", false},
        {"five digits", "12345", false},
        {"empty", "", false},
        {"a letter", "12a4", false},
        {"a space", "123 ", false},
        // Each of these has code units whose low eight bits are ASCII digits.
        {"dotless i (U+0131)", "12\u01314", false},
        {"dotted capital I (U+0130)", "\u0130234", false},
        {"Arabic-Indic digits", "\u0661\u0662\u0663\u0664", false},
        {"fullwidth digits", "\uFF11\uFF12\uFF13\uFF14", false},
        {"a NUL", std::string("12\0" "4", 4), false},
    };
    const std::pair<const char*, RequestValidationCase::Validate> validators[] = {{"long-running lock", &Lock::validateRequest},
                                                                                {"lock", &LRNManagementLockOperation::validateRequest}};
    std::vector<RequestValidationCase> validations;
    for (const auto& c : cases) {
        for (const auto& [operation, validate] : validators)
            validations.push_back({std::string(c.name) + ", " + operation, validate, lockRequest(c.passcode),
                                   c.valid ? std::nullopt : std::optional<std::string>("passcode")});
    }
    expectRequestValidation(validations);
}

TEST(LRNLockLongRunningOperationTest, EachOperationRefusesARequestOfAnotherClass)
{
    const RequestValidationCase cases[] = {
        {"lock given an unlock", &LRNManagementLockOperation::validateRequest, std::make_shared<GVFManagementUnlockRequest>(), "request"},
        {"long-running lock given an unlock", &Lock::validateRequest, std::make_shared<GVFManagementUnlockRequest>(), "request"},
        {"unlock given a lock", &LRNManagementUnlockOperation::validateRequest, lockRequest(), "request"},
        {"lock given nothing", &LRNManagementLockOperation::validateRequest, nullptr, "request"},
        {"an unlock", &LRNManagementUnlockOperation::validateRequest, std::make_shared<GVFManagementUnlockRequest>(), std::nullopt},
    };
    expectRequestValidation(cases);
}

TEST(GVFManagementLockRequestTest, ThePasscodeTravelsButIsNeverDescribed)
{
    const auto request = lockRequest("7391", "Ms Lee");
    EXPECT_EQ(request->description().find("7391"), std::string::npos) << request->description();
    EXPECT_NE(request->description().find("Ms Lee"), std::string::npos) << request->description();
    GVFManagementLockRequest decoded;
    ErrorPtr error;
    ASSERT_TRUE(decoded.decode(request->encode(), &error)) << error->description();
    EXPECT_EQ(decoded.passcode, "7391");
}

TEST_F(DeviceLockTest, ALockShowsTheLockScreenWithItsContextAndEndsOnceItIsUp)
{
    const struct {
        const char* name;
        std::optional<std::string> passcode;
        std::optional<std::string> label;
    } cases[] = {
        {"passcode and label", "4826", "Ms Lee"},
        {"neither", std::nullopt, std::nullopt},
        {"a label only", std::nullopt, "Room 12"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        const std::string token = "teacher-" + std::to_string(i);
        acceptedTeacher(token);
        lockNotifications.clear();
        const std::size_t locksBefore = homarch->lockRequests().size();
        const std::size_t wakesBefore = homarch->wakeCount();
        const std::size_t commandsBefore = tablet->mediaService()->remoteCommands().size();

        auto request = sendRequest(lockRequest(c.passcode, c.label), token);

        // The plug-in is enabled, the device locked, the screen woken and playback paused; the
        // request waits for the plug-in to say it is on screen.
        EXPECT_FALSE(request->isFinished());
        ASSERT_TRUE(pluginLoaded());
        Value::Dictionary context{{"learnerdPID", Value(static_cast<std::int64_t>(::getpid()))}};
        if (c.passcode) context.emplace("passcode", *c.passcode);
        if (c.label) context.emplace("lockedByLabel", *c.label);
        EXPECT_EQ(plugins->loadedBundles().at(std::string(kBundle)), context);
        const std::vector<int> locks = homarch->lockRequests();
        EXPECT_EQ(std::vector<int>(locks.begin() + static_cast<std::ptrdiff_t>(locksBefore), locks.end()),
                  std::vector<int>{HomarchService::kLockDeviceFlag});
        EXPECT_EQ(homarch->wakeCount(), wakesBefore + 1);
        const auto commands = tablet->mediaService()->remoteCommands();
        ASSERT_EQ(commands.size(), commandsBefore + 1);
        EXPECT_EQ(commands.back(), (SimulatedMediaService::RemoteCommand{MediaService::kRemoteCommandPause, std::nullopt}));
        EXPECT_EQ(device()->lockState(), LRNDevice::kLockStateScreenLocked);
        EXPECT_TRUE(lockNotifications.empty());

        postAsPlugin(Lock::kPluginDidAppearNotifyName);
        waitForEnd(*request);

        expectNoResult(*request);
        EXPECT_EQ(device()->lockState(), LRNDevice::kLockStateLockedByInstructor);
        EXPECT_EQ(device()->managementLockPasscode(), c.passcode);
        ASSERT_EQ(lockNotifications.size(), 1u);
        EXPECT_EQ(lockNotifications[0].first, "did-lock");
        Value::Dictionary userInfo;
        if (c.passcode) userInfo.emplace(std::string(LRNLockLongRunningOperationPasscodeKey), *c.passcode);
        EXPECT_EQ(lockNotifications[0].second, userInfo) << "the passcode exactly when the request has one";

        // The lock outlives its request; the student dismisses it.
        std::shared_ptr<Lock> lock = heldLock();
        ASSERT_TRUE(lock);
        EXPECT_FALSE(lock->isFinished());
        postAsPlugin(Lock::kPluginWantsDismissalNotifyName);
        waitForEnd(*lock);
        EXPECT_FALSE(lock->error()) << lock->error()->description();
        EXPECT_FALSE(pluginLoaded());
        EXPECT_EQ(lockNotifications.back().first, "did-unlock");
        EXPECT_TRUE(lockNotifications.back().second.empty());
        EXPECT_EQ(device()->lockState(), LRNDevice::kLockStateScreenLocked);
        EXPECT_EQ(device()->managementLockPasscode(), std::nullopt);
        homarch->setScreenLocked(false);
        runMainLoop();
    }
    for (const auto& line : log->records()) {
        EXPECT_EQ(line.fullMessage.find("4826"), std::string::npos) << "the passcode is a secret: " << line.fullMessage;
        EXPECT_EQ(line.publicMessage.find("4826"), std::string::npos) << "the passcode is a secret: " << line.publicMessage;
    }
}

TEST_F(DeviceLockTest, RefusalsComeBeforeAnythingIsShownOrLocked)
{
    const struct {
        const char* name;
        std::function<void()> arrange;
        std::optional<std::string> passcode;
        std::string_view domain;
        std::int64_t code;
        std::optional<std::string> keyPath;
    } cases[] = {
        {"a passcode that is not four digits", [] {}, "12a4", RLYErrorDomain, kRLYInvalidParameterErrorCode,
         "passcode"},
        {"a class the student is not enrolled in", [this] { record = nullptr; }, std::nullopt, OVKErrorDomain,
         16, std::nullopt},
        {"the feature is never allowed",
         [this] { profile->setSetting(std::string(PWFeatureOrvellaLockDeviceAllowed), std::nullopt, SettingValue{0, false}); },
         std::nullopt, OVKErrorDomain, 110, std::nullopt},
        {"the feature is restricted",
         [this] { profile->setRestriction(std::string(PWFeatureOrvellaLockDeviceAllowed), 1); }, std::nullopt,
         OVKErrorDomain, 108, std::nullopt},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        c.arrange();
        const std::string token = "teacher-" + std::to_string(i);
        acceptedTeacher(token);

        auto request = sendRequest(lockRequest(c.passcode), token);

        expectError(*request, c.domain, c.code);
        if (c.keyPath) {
            EXPECT_EQ(request->error()->userInfo().at(std::string(kRLYInvalidParameterErrorKey)), Value(*c.keyPath));
        }
        EXPECT_TRUE(pluginUntouched());
        EXPECT_TRUE(homarch->lockRequests().empty());
        EXPECT_TRUE(alerts->alerts().empty());
        record = makeRecord("Biology");
        enroll(record);
        allowLocking();
        profile->setRestriction(std::string(PWFeatureOrvellaLockDeviceAllowed), 0);
    }
}

TEST_F(DeviceLockTest, AnAskFirstLockWaitsForTheStudentsAnswer)
{
    allowLocking(true);
    acceptedTeacher("A");

    auto denied = sendRequest(lockRequest(), "A");
    ASSERT_TRUE(alerts->currentAlert());
    EXPECT_EQ(alerts->currentAlert()->header(), "Ms Lee wants to lock your Tabrix");
    EXPECT_FALSE(pluginLoaded()) << "nothing happens before the answer";
    ASSERT_TRUE(answer(0));  // Deny
    expectError(*denied, OVKErrorDomain, 110);
    EXPECT_TRUE(pluginUntouched());

    auto cancelled = sendRequest(lockRequest(), "A");
    ASSERT_TRUE(alerts->currentAlert());
    cancel(cancelled);
    expectError(*cancelled, RLYErrorDomain, kRLYCancelledErrorCode);
    EXPECT_TRUE(pluginUntouched());

    auto allowed = sendRequest(lockRequest(), "A");
    ASSERT_TRUE(answer(1));  // Allow
    EXPECT_FALSE(allowed->isFinished());
    EXPECT_TRUE(pluginLoaded());
}

TEST_F(DeviceLockTest, AManagementUnlockLiftsTheLockAndEndsOnceTheDeviceIsNoLongerTeacherLocked)
{
    // With no lock, it simply ends.
    acceptedTeacher("A");
    expectNoResult(*sendRequest(std::make_shared<GVFManagementUnlockRequest>(), "A"));

    std::shared_ptr<Lock> lock = lockDevice("A");
    ASSERT_TRUE(lock);
    lockNotifications.clear();
    std::optional<std::int64_t> lockStateAtUnlockEnd;
    auto unlock = LRNManagementUnlockOperation::make(std::make_shared<GVFManagementUnlockRequest>(),
                                                     LRNTaskOperationContext::make(nullptr, record, kInstructorIdentifier, nullptr, "made"),
                                                     std::weak_ptr<LRNTaskOperationDelegate>(madeSession));
    unlock->addTarget(
        madeSession, [&](Object&, Operation&, const Value&) { lockStateAtUnlockEnd = device()->lockState(); }, Operation::kEventDidFinish);
    madeSession->queue->addOperation(unlock);
    waitForEnd(*unlock);

    expectNoResult(*unlock);
    EXPECT_EQ(lockStateAtUnlockEnd, LRNDevice::kLockStateScreenLocked) << "the consent gate reads the lock state right after";
    ASSERT_TRUE(lock->isFinished());
    expectError(*lock, RLYErrorDomain, kRLYCancelledErrorCode);
    EXPECT_FALSE(pluginLoaded());
    ASSERT_EQ(lockNotifications.size(), 1u);
    EXPECT_EQ(lockNotifications[0].first, "did-unlock");

    // And from a teacher.
    lock = lockDevice("A");
    ASSERT_TRUE(lock);
    expectNoResult(*sendRequest(std::make_shared<GVFManagementUnlockRequest>(), "A"));
    expectError(*lock, RLYErrorDomain, kRLYCancelledErrorCode);
    EXPECT_EQ(device()->lockState(), LRNDevice::kLockStateScreenLocked);
    EXPECT_FALSE(pluginLoaded());
}

TEST_F(DeviceLockTest, AManagementUnlockSupersededBeforeItsTurnEndsCancelled)
{
    std::shared_ptr<Lock> lock = lockDevice("A");
    ASSERT_TRUE(lock);
    const auto context = LRNTaskOperationContext::make(nullptr, record, kInstructorIdentifier, nullptr, "made");
    auto makeUnlock = [&] {
        return LRNManagementUnlockOperation::make(std::make_shared<GVFManagementUnlockRequest>(), context,
                                                  std::weak_ptr<LRNTaskOperationDelegate>(madeSession));
    };
    auto first = makeUnlock();
    madeSession->queue->addOperation(first);
    // The first has asked for its turn, which comes once the lock has ended.
    RunLoop::main().runUntil([&] { return LRNExclusiveOperationManager::sharedManager()->exclusiveOperation() == first; }, kRealTimeGuard);
    ASSERT_FALSE(lock->isFinished());
    // Started at once rather than through a queue, so that it asks before the lock has ended.
    auto second = makeUnlock();
    second->start();
    waitForEnd(*second);

    expectError(*first, RLYErrorDomain, kRLYCancelledErrorCode);
    EXPECT_TRUE(log->contains("Superseded before becoming exclusive"));
    expectNoResult(*second);
    expectError(*lock, RLYErrorDomain, kRLYCancelledErrorCode);
}

TEST_F(DeviceLockTest, ALockOnATeacherLockedDeviceEndsAtOnceAndReplacesTheLockOnScreen)
{
    std::shared_ptr<Lock> first = lockDevice("A", "1111");
    ASSERT_TRUE(first);
    acceptedTeacher("B");
    lockNotifications.clear();

    auto request = sendRequest(lockRequest("2222", "Mr Park"), "B");

    expectNoResult(*request);
    EXPECT_TRUE(log->contains("Device already locked"));
    waitForEnd(*first);
    expectError(*first, RLYErrorDomain, kRLYCancelledErrorCode);
    runMainLoop();
    // The old lock took its plug-in down; the new one put it up with its own context.
    ASSERT_TRUE(pluginLoaded());
    const Value::Dictionary context = plugins->loadedBundles().at(std::string(kBundle)).value_or(Value::Dictionary());
    EXPECT_EQ(context.at("passcode"), Value("2222"));
    EXPECT_EQ(context.at("lockedByLabel"), Value("Mr Park"));
    const auto calls = plugins->calls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_FALSE(calls[calls.size() - 2].enable);
    EXPECT_TRUE(calls.back().enable);

    postAsPlugin(Lock::kPluginDidAppearNotifyName);
    ASSERT_EQ(lockNotifications.size(), 2u);
    EXPECT_EQ(lockNotifications[0].first, "did-unlock");
    EXPECT_EQ(lockNotifications[1].first, "did-lock");
    EXPECT_EQ(device()->lockState(), LRNDevice::kLockStateLockedByInstructor);
    EXPECT_EQ(device()->managementLockPasscode(), "2222");
}

TEST_F(DeviceLockTest, ALockThatEndsBeforeItTookEffectEndsTheRequestWithAnError)
{
    const struct {
        const char* name;
        std::function<void()> endTheLock;
        std::string_view domain;
        std::int64_t code;
    } cases[] = {
        {"dismissed before it appeared",
         [this] { postAsPlugin(Lock::kPluginWantsDismissalNotifyName); }, GVFErrorDomain,
         LRNManagementLockOperation::kLockDidNotTakeEffectErrorCode},
        {"cancelled by an unlock",
         [this] { sendRequest(std::make_shared<GVFManagementUnlockRequest>(), "unlocking teacher"); },
         RLYErrorDomain, kRLYCancelledErrorCode},
    };
    acceptedTeacher("unlocking teacher");
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        const std::string token = "teacher-" + std::to_string(i);
        acceptedTeacher(token);
        lockNotifications.clear();
        auto request = sendRequest(lockRequest("1234"), token);
        ASSERT_FALSE(request->isFinished());
        std::shared_ptr<Lock> lock = heldLock();

        c.endTheLock();
        RunLoop::main().runUntil([&] { return request->isFinished(); }, kRealTimeGuard);

        expectError(*request, c.domain, c.code);
        EXPECT_TRUE(log->contains("orvella lock screen failed to load"));
        ASSERT_TRUE(lock && lock->isFinished());
        EXPECT_FALSE(pluginLoaded()) << "taken down all the same";
        EXPECT_TRUE(lockNotifications.empty()) << "it never appeared, so nothing was unlocked";
        EXPECT_EQ(device()->lockState(), LRNDevice::kLockStateScreenLocked);
    }
}

TEST_F(DeviceLockTest, CancellingTheRequestWhileItWaitsTakesTheLockDown)
{
    acceptedTeacher("A");
    auto request = sendRequest(lockRequest(), "A");
    std::shared_ptr<Lock> lock = heldLock();
    ASSERT_TRUE(lock);

    cancel(request);

    expectError(*request, RLYErrorDomain, kRLYCancelledErrorCode);
    waitForEnd(*lock);
    expectError(*lock, RLYErrorDomain, kRLYCancelledErrorCode);
    EXPECT_FALSE(pluginLoaded());
}

TEST_F(DeviceLockTest, CancelsAndADismissalThatCrossEndTheLockOnce)
{
    std::shared_ptr<Lock> lock = lockDevice("A");
    ASSERT_TRUE(lock);
    lockNotifications.clear();
    const std::size_t callsBefore = plugins->calls().size();

    lock->cancel();
    lock->cancel();
    // The plug-in's dismissal crosses the cancel.
    tablet->notifyService()->simulatePost(Lock::kPluginWantsDismissalNotifyName);
    runMainLoop();

    expectError(*lock, RLYErrorDomain, kRLYCancelledErrorCode);
    ASSERT_EQ(lockNotifications.size(), 1u);
    EXPECT_EQ(lockNotifications[0].first, "did-unlock");
    EXPECT_EQ(plugins->calls().size(), callsBefore + 1) << "taken down once";
    // Its registrations are gone: a late post of the plug-in changes nothing.
    tablet->notifyService()->simulatePost(Lock::kPluginDidAppearNotifyName);
    runMainLoop();
    EXPECT_EQ(lockNotifications.size(), 1u);
    EXPECT_EQ(device()->lockState(), LRNDevice::kLockStateScreenLocked);
}

TEST_F(DeviceLockTest, ALockCancelledBeforeItsTurnStillTakesThePluginDown)
{
    std::shared_ptr<Lock> holder = lockDevice("A");
    ASSERT_TRUE(holder);
    const auto context = LRNTaskOperationContext::make(nullptr, record, kInstructorIdentifier, nullptr, "made");
    auto waiting = Lock::make(lockRequest(), context, std::weak_ptr<LRNTaskOperationDelegate>(madeSession));
    madeSession->queue->addOperation(waiting);
    RunLoop::main().runUntil([&] { return LRNExclusiveOperationManager::sharedManager()->exclusiveOperation() == waiting; }, kRealTimeGuard);
    lockNotifications.clear();
    const std::size_t callsBefore = plugins->calls().size();

    waiting->cancel();
    waitForEnd(*waiting);
    waitForEnd(*holder);

    expectError(*waiting, RLYErrorDomain, kRLYCancelledErrorCode);
    EXPECT_FALSE(pluginLoaded());
    for (std::size_t i = callsBefore; i < plugins->calls().size(); ++i) EXPECT_FALSE(plugins->calls()[i].enable);
    // Only the lock that had appeared says the device is unlocked.
    ASSERT_EQ(lockNotifications.size(), 1u);
    EXPECT_EQ(lockNotifications[0].first, "did-unlock");
}

TEST_F(DeviceLockTest, ALockTakesTheDeviceOverFromAnAppBeingOpenedOnceThatHasEnded)
{
    profile->setSetting(std::string(PWFeatureOrvellaOpenAppAllowed), std::nullopt, SettingValue{1, false});
    acceptedTeacher("A");
    // The app never comes to the front: the open waits.
    tablet->applicationLaunchService()->setFrontmostDelay(std::nullopt);
    auto openApp = std::make_shared<GVFOpenAppRequest>();
    openApp->bundleIdentifier = "com.quillon.notes";
    auto opening = sendRequest(openApp, "A");
    ASSERT_FALSE(opening->isFinished());

    auto locking = sendRequest(lockRequest("2580"), "A");

    expectError(*opening, RLYErrorDomain, kRLYCancelledErrorCode);
    ASSERT_TRUE(pluginLoaded());
    // The lock took the device only once the open had ended.
    std::optional<std::size_t> openEnded;
    std::optional<std::size_t> lockScreenEnabled;
    const auto records = log->records();
    for (std::size_t i = 0; i < records.size(); ++i) {
        const std::string& line = records[i].fullMessage;
        if (!openEnded && line.find("TASK SESSION OPERATION FAILED") != std::string::npos && line.find("LRNOpenAppOperation") != std::string::npos)
            openEnded = i;
        if (!lockScreenEnabled && line.find("Enabling orvella lock screen plugin") != std::string::npos) lockScreenEnabled = i;
    }
    ASSERT_TRUE(openEnded && lockScreenEnabled);
    EXPECT_LT(*openEnded, *lockScreenEnabled);

    postAsPlugin(Lock::kPluginDidAppearNotifyName);
    expectNoResult(*locking);
    EXPECT_EQ(device()->lockState(), LRNDevice::kLockStateLockedByInstructor);
}

TEST_F(DeviceLockTest, TheConsentGateUnlocksATeacherLockedDeviceBeforeItPrompts)
{
    std::shared_ptr<Lock> lock = lockDevice("A");
    ASSERT_TRUE(lock);

    // An accepted session with nothing to ask leaves the lock alone.
    acceptedTeacher("B");
    auto replacing = sendRequest(lockRequest(), "B");
    expectNoResult(*replacing);
    waitForEnd(*lock);
    postAsPlugin(Lock::kPluginDidAppearNotifyName);
    lock = heldLock();
    ASSERT_TRUE(lock);
    ASSERT_EQ(device()->lockState(), LRNDevice::kLockStateLockedByInstructor);
    EXPECT_FALSE(log->contains("enqueued operation: LRNManagementUnlockOperation"));
    EXPECT_TRUE(alerts->alerts().empty());

    // A session the student has not let in: the student must see the question, so the lock goes
    // first.
    auto request = sendRequest(lockRequest("9999"), "C");

    ASSERT_TRUE(alerts->currentAlert());
    EXPECT_EQ(alerts->currentAlert()->header(), "Join Biology?");
    EXPECT_TRUE(log->contains("enqueued operation: LRNManagementUnlockOperation"));
    ASSERT_TRUE(lock->isFinished());
    expectError(*lock, RLYErrorDomain, kRLYCancelledErrorCode);
    EXPECT_FALSE(pluginLoaded());
    EXPECT_EQ(device()->lockState(), LRNDevice::kLockStateScreenLocked);

    ASSERT_TRUE(answer(kJoin));
    ASSERT_TRUE(pluginLoaded());
    EXPECT_EQ(plugins->loadedBundles().at(std::string(kBundle))->at("passcode"), Value("9999"));
    postAsPlugin(Lock::kPluginDidAppearNotifyName);
    waitForEnd(*request);
    expectNoResult(*request);
    EXPECT_EQ(alerts->alerts().size(), 1u) << "one unlock, one prompt";
}

}  // namespace
