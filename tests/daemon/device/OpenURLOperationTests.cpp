#include "daemon/device/LRNOpenURLOperation.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "daemon/TeacherSessionTest.h"
#include "daemon/device/AppLinkAdditions.h"
#include "daemon/device/DeviceOperationTestEnvironment.h"
#include "daemon/device/LRNAppLockLongRunningOperation.h"
#include "daemon/device/LRNManagementLockOperation.h"
#include "daemon/device/URLAdditions.h"
#include "platform/foundation/URL.h"
#include "platform/orvellakit/management/GVFAppRequests.h"
#include "platform/orvellakit/management/GVFError.h"
#include "platform/orvellakit/management/GVFManagementLockRequests.h"
#include "platform/orvellakit/product/OVKError.h"
#include "platform/orvellakit/task/RLYError.h"
#include "platform/services/ApplicationLaunchService.h"
#include "platform/services/HomarchService.h"
#include "support/RequestValidationCases.h"
#include "support/WorkerThread.h"

namespace {

const std::string kLink = "https://example.com/lesson/4";
const std::string kOverride = "https://example.com/lesson/4?open";
const std::string kNotes = "com.quillon.notes";
const std::string kBooks = "com.quillon.books";
const std::string kCamera = "com.quillon.camera";
const std::string kBrowser(kLRNBrowserBundleIdentifier);

enum Button : std::uint64_t { kDeny = 0, kAllow = 1 };

class TakeOverRequest final : public Object {
public:
    std::string_view className() const override { return "TakeOverRequest"; }
};

// Holds the device as its exclusive operation until it is cancelled, then lets go of it
// `releaseDelay` seconds later, as an operation does that undoes what it showed.
class HoldingOperation final : public LRNTaskOperation {
public:
    static std::shared_ptr<HoldingOperation> make(double releaseDelay)
    {
        return std::shared_ptr<HoldingOperation>(new HoldingOperation(releaseDelay));
    }

    void cancel() override
    {
        LRNTaskOperation::cancel();
        RunLoop::main().execute([weak = weakAs<HoldingOperation>()] {
            if (auto self = weak.lock(); self && self->mExclusive) self->release();
        });
    }

    std::string_view className() const override { return "HoldingOperation"; }

protected:
    void runWithRequest(const std::shared_ptr<Object>&) override { becomeExclusive(); }
    void operationDidBecomeExclusive() override
    {
        mExclusive = true;
        if (isCanceled()) release();
    }

private:
    explicit HoldingOperation(double releaseDelay)
        : LRNTaskOperation(std::make_shared<TakeOverRequest>(), LRNTaskOperationContext::make(), {}), mReleaseDelay(releaseDelay)
    {
    }

    void release()
    {
        RunLoop::main().scheduleTimer(mReleaseDelay, [weak = weakAs<HoldingOperation>()](Timer&) {
            if (auto self = weak.lock()) self->endOperationWithError(RLYErrorWithCodeAndUserInfo(kRLYCancelledErrorCode));
        });
    }

    const double mReleaseDelay;
    bool mExclusive = false;
};

Value::Dictionary appLockRestriction(const std::string& bundleIdentifier)
{
    return Value::Dictionary{
        {std::string(PWIntersectionKey),
         Value::Dictionary{{std::string(PWFeatureAppLockBundleIDs),
                            Value::Dictionary{{std::string(PWIntersectionValuesKey), Value::Array{Value(bundleIdentifier)}}}}}}};
}

ErrorPtr serviceError(std::int64_t underlyingCode)
{
    return Error::wrapping(std::string(ApplicationLaunchService::kOpenApplicationServiceErrorDomain),
                           ApplicationLaunchService::kOpenApplicationServiceErrorRequestFailed,
                           Error::make(std::string(ApplicationLaunchService::kOpenApplicationErrorDomain), underlyingCode));
}

class OpenURLOperationTest : public DeviceOperationTest {
protected:
    void SetUp() override
    {
        DeviceOperationTest::SetUp();
        registry = tablet->applicationRegistry();
        profile = tablet->profileConnection();
        launch = tablet->applicationLaunchService();
        setPermission(PWFeatureOrvellaOpenURLAllowed, OVKFeaturePermissionAllowed);
        registry->setApplicationsForURL(kLink, {kNotes, kBrowser});
        bringToFront(kCamera);
    }

    std::shared_ptr<LRNOpenURLOperation> openURL(const std::string& link = kLink, bool enrolled = true)
    {
        auto request = std::make_shared<GVFOpenURLRequest>();
        request->url = URL::fromString(link);
        return start(LRNOpenURLOperation::make(request, teacherContext(enrolled), std::weak_ptr<LRNTaskOperationDelegate>(session)));
    }

    // The options of every open of a link: the home screen's and the launch's unlock options.
    static Value::Dictionary unlockOptions()
    {
        return {{std::string(HomarchService::kApplicationLaunchFromURLOptionUnlockDeviceKey), true},
                {std::string(ApplicationLaunchService::kOpenApplicationOptionUnlockDevice), true},
                {std::string(ApplicationLaunchService::kOpenApplicationOptionPromptForUnlock), true}};
    }

    void lockToApp(const std::string& bundleIdentifier) const
    {
        ASSERT_TRUE(profile->applyRestrictionDictionary(appLockRestriction(bundleIdentifier), OVKRestrictionClientAppLockIdentifier,
                                                        OVKRestrictionClientAppLockIdentifier, nullptr, nullptr, nullptr));
    }
    std::optional<Value::Dictionary> appLockRestrictions() const
    {
        return profile->clientRestrictionsForClientUUID(OVKRestrictionClientAppLockIdentifier);
    }

    // The handlers lrn_handlingApps answers, once it has.
    std::pair<std::vector<std::string>, ErrorPtr> handlingApps(const std::string& link) const
    {
        std::optional<std::pair<std::vector<std::string>, ErrorPtr>> answer;
        lrn_handlingApps(*URL::fromString(link), [&](std::vector<std::string> identifiers, ErrorPtr error) {
            EXPECT_TRUE(RunLoop::isMainThread());
            answer.emplace(std::move(identifiers), std::move(error));
        });
        RunLoop::main().runUntil([&] { return answer.has_value(); }, 5.0);
        return answer.value_or(std::pair<std::vector<std::string>, ErrorPtr>{});
    }

    // Device-management error 102 for the link, with `code` of `domain` underneath.
    static void expectOpenURLFailure(const RLYOperation& operation, std::string_view domain, std::int64_t code)
    {
        expectError(operation, GVFErrorDomain, 102);
        EXPECT_EQ(operation.error()->userInfoValue(GVFURLStringErrorKey) ? *operation.error()->userInfoValue(GVFURLStringErrorKey)
                                                                         : Value(),
                  Value(kLink));
        const ErrorPtr underlying = operation.error()->underlyingError();
        ASSERT_TRUE(underlying) << operation.error()->description();
        EXPECT_TRUE(underlying->is(domain, code)) << underlying->description();
    }

    std::vector<std::string> openedLinks() const
    {
        std::vector<std::string> links;
        for (const auto& open : registry->URLOpens()) links.push_back(open.absoluteString);
        return links;
    }

    std::shared_ptr<SimulatedApplicationRegistry> registry;
    std::shared_ptr<SimulatedProfileConnection> profile;
    std::shared_ptr<SimulatedApplicationLaunchService> launch;
};

TEST(OpenURLValidationTest, TheRequestMustBeAnOpenURLRequestWithALink)
{
    auto withLink = std::make_shared<GVFOpenURLRequest>();
    withLink->url = URL::fromString(kLink);
    const auto validate = &LRNOpenURLOperation::validateRequest;
    const RequestValidationCase cases[] = {
        {"another request", validate, std::make_shared<GVFOpenAppRequest>(), "request"},
        {"no link", validate, std::make_shared<GVFOpenURLRequest>(), "request.url"},
        {"a link", validate, withLink, std::nullopt},
    };
    expectRequestValidation(cases);
}

TEST_F(OpenURLOperationTest, TheHandlerIsTheAppLinksThenTheRegistrysAndTheAppLockIsBackAfterEachLookUp)
{
    const struct {
        const char* name;
        std::optional<AppLink> appLink;
        std::vector<std::string> forOverride;
        std::vector<std::string> handlers;  // empty: none
    } cases[] = {
        {"an app link that opens in its app", AppLink{AppLink::kOpenStrategyApplication, kBooks}, {kNotes}, {kBooks, kNotes}},
        {"an app link that opens in the browser", AppLink{AppLink::kOpenStrategyBrowser, kBooks}, {kNotes}, {kBrowser, kNotes}},
        {"no app link", std::nullopt, {kNotes, kBrowser}, {kNotes, kBrowser}},
        {"the app link's app listed too", AppLink{AppLink::kOpenStrategyApplication, kNotes}, {kBrowser, kNotes}, {kNotes, kBrowser}},
        {"an app link without an app", AppLink{AppLink::kOpenStrategyApplication, ""}, {kBrowser}, {kBrowser}},
        {"nothing", std::nullopt, {}, {}},
    };
    // The registry answers from a thread of its own.
    WorkerThread worker;
    registry->setCallbackExecutor(worker);
    registry->setURLOverride(kLink, kOverride);
    registry->setApplicationsForURL(kLink, {kCamera});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        registry->setAppLink(kLink, c.appLink);
        registry->setApplicationsForURL(kOverride, c.forOverride);
        lockToApp(kCamera);
        bringToFront(kCamera);

        auto [handlers, error] = handlingApps(kLink);
        EXPECT_EQ(handlers, c.handlers);
        EXPECT_EQ(lrn_isHandlingAppInstalled(*URL::fromString(kLink)), !c.forOverride.empty());

        auto operation = openURL();
        const std::string resolved = operation->description() + ": Bundle ID of app handling URL";
        RunLoop::main().runUntil([&] { return operation->isFinished() || log->contains(resolved); }, 5.0);
        runMainLoop();
        EXPECT_EQ(appLockRestrictions(), appLockRestriction(kCamera)) << "the app lock's restrictions are in force again";
        if (c.handlers.empty()) {
            ASSERT_TRUE(error);
            EXPECT_TRUE(error->is(OVKErrorDomain, 13)) << error->description();
            EXPECT_EQ(error->userInfo(), (Value::Dictionary{{std::string(kOVKURLStringErrorKey), Value(kLink)}}));
            expectOpenURLFailure(*operation, OVKErrorDomain, 13);
            EXPECT_EQ(operation->error()->underlyingError()->userInfo(), error->userInfo());
            continue;
        }
        EXPECT_FALSE(error);
        EXPECT_TRUE(log->contains(operation->description() + ": Bundle ID of app handling URL: " + c.handlers.front()));
        advance(SimulatedApplicationLaunchService::kDefaultFrontmostDelay);
        expectEndedWithoutResult(*operation);
        EXPECT_EQ(device->primaryOpenApplication(), c.handlers.front());
    }
}

TEST_F(OpenURLOperationTest, WhetherALinkIsADeepLinkIsWhetherItsHandlerIsNotTheBrowser)
{
    const struct {
        const char* name;
        std::vector<std::string> handlers;
        bool deepLink;
        bool error;
    } cases[] = {
        {"an app", {kNotes, kBrowser}, true, false},
        {"the browser", {kBrowser, kNotes}, false, false},
        {"nothing", {}, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        registry->setApplicationsForURL(kLink, c.handlers);
        std::optional<std::pair<bool, ErrorPtr>> answer;
        lrn_isDeepLink(*URL::fromString(kLink), [&](bool deepLink, ErrorPtr error) { answer.emplace(deepLink, std::move(error)); });
        runMainLoop();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->first, c.deepLink);
        EXPECT_EQ(answer->second != nullptr, c.error);
    }
}

TEST_F(OpenURLOperationTest, AHandlerAlreadyInFrontOrBesideItEndsTheRequestAfterOneOpen)
{
    launch->setFrontmostDelay(std::nullopt);
    for (const bool secondary : {false, true}) {
        SCOPED_TRACE(secondary ? "secondary" : "primary");
        tablet->displayLayoutService()->setLayout(
            secondary ? DisplayLayout{{DisplayLayoutElement{DisplayLayoutElement::kRolePrimary, 0, kCamera, std::nullopt},
                                       DisplayLayoutElement{DisplayLayoutElement::kRoleSide, DisplayLayoutElement::kLevelBesidePrimary,
                                                            kNotes, std::nullopt}}}
                      : DisplayLayout{{DisplayLayoutElement{DisplayLayoutElement::kRolePrimary, 0, kNotes, std::nullopt}}});
        runMainLoop();
        const std::size_t opensBefore = registry->URLOpens().size();

        auto operation = openURL();

        expectEndedWithoutResult(*operation);
        const auto opens = registry->URLOpens();
        ASSERT_EQ(opens.size(), opensBefore + 1);
        EXPECT_EQ(opens.back().absoluteString, kLink);
        EXPECT_EQ(opens.back().options, unlockOptions());
        EXPECT_TRUE(log->contains(operation->description() + ": Device already unlocked"));
        EXPECT_TRUE(log->contains(operation->description() + ": com.quillon.notes already active"));
    }
}

TEST_F(OpenURLOperationTest, OnALockedDeviceTheLinkOpensAgainAfterTheUnlockAndEndsWithTheHandlerInFront)
{
    setScreenLocked(true);

    auto operation = openURL();
    advance(SimulatedApplicationLaunchService::kDefaultFrontmostDelay);
    EXPECT_EQ(openedLinks(), std::vector<std::string>{kLink});
    EXPECT_FALSE(operation->isFinished());

    setScreenLocked(false);
    EXPECT_EQ(openedLinks(), (std::vector<std::string>{kLink, kLink}));
    for (const auto& open : registry->URLOpens()) EXPECT_EQ(open.options, unlockOptions());
    EXPECT_FALSE(operation->isFinished()) << "it waits for the handler";
    EXPECT_TRUE(log->contains(operation->description() + ": com.quillon.camera is currently active"));

    advance(SimulatedApplicationLaunchService::kDefaultFrontmostDelay);
    expectEndedWithoutResult(*operation);
    EXPECT_TRUE(log->contains(operation->description() + ": com.quillon.notes did become active"));
}

TEST_F(OpenURLOperationTest, AnotherAppComingToTheFrontFailsWithTheHandlerNamed)
{
    launch->setFrontmostDelay(std::nullopt);
    auto operation = openURL();
    ASSERT_FALSE(operation->isFinished());

    bringToFront(kBooks);

    expectOpenURLFailure(*operation, GVFErrorDomain, 101);
    EXPECT_EQ(operation->error()->underlyingError()->userInfo(),
              (Value::Dictionary{{std::string(GVFBundleIdentifierErrorKey), Value(kNotes)}}));
    EXPECT_TRUE(log->contains(operation->description() + ": Unexpected active app com.quillon.books"));
}

TEST_F(OpenURLOperationTest, AnOpenWaitingForTheUnlockGoesOnAndAnyOtherOpenErrorIsWrapped)
{
    const ErrorPtr other = Error::make("RegistryDomain", 9);
    const ErrorPtr failedBeneath = serviceError(4);
    const struct {
        const char* name;
        bool locked;
        std::vector<ErrorPtr> answers;  // of the opens in turn
        ErrorPtr expected;              // underneath 102; none: ends without a result
    } cases[] = {
        {"waiting for the unlock", false, {serviceError(7)}, nullptr},
        {"waiting, then again after the unlock", true, {serviceError(7), serviceError(7)}, nullptr},
        {"the service failing for another cause", false, {failedBeneath}, failedBeneath},
        {"another error", false, {other}, other},
        {"the open after the unlock failing", true, {nullptr, other}, other},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bringToFront(kCamera);
        for (const auto& answer : c.answers) registry->failNextURLOpen(answer);
        setScreenLocked(c.locked);

        auto operation = openURL();
        setScreenLocked(false);
        // A failed open brings nothing to the front.
        if (!operation->isFinished()) bringToFront(kNotes);

        if (c.expected) {
            expectError(*operation, GVFErrorDomain, 102);
            EXPECT_EQ(operation->error()->underlyingError(), c.expected);
            EXPECT_EQ(*operation->error()->userInfoValue(GVFURLStringErrorKey), Value(kLink));
        } else {
            expectEndedWithoutResult(*operation);
        }
    }
}

TEST_F(OpenURLOperationTest, ARefusedConsentIsWrappedAndNothingOpens)
{
    const struct {
        const char* name;
        std::uint64_t permission;
        std::optional<std::uint64_t> button;
    } cases[] = {
        {"denied on the prompt", OVKFeaturePermissionAllowed | OVKFeaturePermissionAsk, kDeny},
        {"not allowed", 0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setPermission(PWFeatureOrvellaOpenURLAllowed, c.permission);

        auto operation = openURL();
        if (c.button) {
            auto shown = tablet->alertService()->currentAlert();
            ASSERT_TRUE(shown);
            EXPECT_EQ(shown->header(), "Ms Lee wants to open a link on your Tabrix");
            ASSERT_TRUE(tablet->alertService()->answer(*c.button));
            runMainLoop();
        }

        expectOpenURLFailure(*operation, OVKErrorDomain, 110);
        EXPECT_TRUE(registry->URLOpens().empty());
    }
    // Allowed on the prompt, it opens.
    setPermission(PWFeatureOrvellaOpenURLAllowed, OVKFeaturePermissionAllowed | OVKFeaturePermissionAsk);
    auto allowed = openURL();
    ASSERT_TRUE(tablet->alertService()->answer(kAllow));
    runMainLoop();
    advance(SimulatedApplicationLaunchService::kDefaultFrontmostDelay);
    expectEndedWithoutResult(*allowed);
}

TEST_F(OpenURLOperationTest, ACancelDuringTheLookUpEndsTheRequestOnceTheLookUpAnswersWithTheAppLockBackInForce)
{
    lockToApp(kCamera);
    registry->setAppLinkAnswersHeld(true);
    auto operation = openURL();
    EXPECT_EQ(appLockRestrictions(), std::nullopt) << "lifted for the look-up";

    operation->cancel();
    runMainLoop();
    EXPECT_FALSE(operation->isFinished()) << "the look-up's answer decides";

    registry->releaseHeldAppLinkAnswers();
    runMainLoop();
    expectError(*operation, RLYErrorDomain, kRLYCancelledErrorCode);
    EXPECT_TRUE(operation->error()->userInfo().empty());
    EXPECT_EQ(appLockRestrictions(), appLockRestriction(kCamera));
    EXPECT_TRUE(registry->URLOpens().empty());
}

TEST_F(OpenURLOperationTest, TheAppLockLiftedForTheLookUpComesBackOnlyWhenNothingChangedIt)
{
    const struct {
        const char* name;
        // What happens to the app lock while the look-up is out; answers the restrictions expected
        // afterwards.
        std::function<std::optional<Value::Dictionary>()> meanwhile;
    } cases[] = {
        {"nothing: it comes back", [] { return std::optional<Value::Dictionary>(appLockRestriction(kCamera)); }},
        {"stopped: it stays stopped",
         [this] {
             start(HoldingOperation::make(0));
             LRNAppLockLongRunningOperation::removeCurrentAppLock();
             return std::optional<Value::Dictionary>();
         }},
        {"replaced by a lock to another app: the new one stays",
         [this] {
             start(HoldingOperation::make(0));
             lockToApp(kBooks);
             return std::optional<Value::Dictionary>(appLockRestriction(kBooks));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The operation that holds the app lock.
        start(HoldingOperation::make(0));
        lockToApp(kCamera);
        registry->setAppLinkAnswersHeld(true);
        auto operation = openURL();
        ASSERT_EQ(appLockRestrictions(), std::nullopt);

        const std::optional<Value::Dictionary> expected = c.meanwhile();
        registry->setAppLinkAnswersHeld(false);
        registry->releaseHeldAppLinkAnswers();
        runMainLoop();

        EXPECT_EQ(appLockRestrictions(), expected);
        advance(SimulatedApplicationLaunchService::kDefaultFrontmostDelay);
        expectEndedWithoutResult(*operation);
        bringToFront(kCamera);
    }
}

TEST_F(OpenURLOperationTest, OneSupersededWhileWaitingForItsTurnEndsAndTheNewcomerTakesTheDevice)
{
    // The device is held by an operation that needs a second to let go.
    auto holder = start(HoldingOperation::make(1.0));
    auto operation = openURL();
    ASSERT_FALSE(operation->isFinished());
    EXPECT_TRUE(holder->isCancelled());

    // A teacher locks the device meanwhile.
    setPermission(PWFeatureOrvellaLockDeviceAllowed, OVKFeaturePermissionAllowed);
    auto lock = start(LRNManagementLockOperation::make(std::make_shared<GVFManagementLockRequest>(), teacherContext(),
                                                       std::weak_ptr<LRNTaskOperationDelegate>(session)));

    // The link never opens; the lock, waiting only for the request recorded before it, goes ahead.
    expectError(*operation, RLYErrorDomain, kRLYCancelledErrorCode);
    EXPECT_TRUE(operation->error()->userInfo().empty());
    EXPECT_TRUE(log->contains(operation->description() + ": Superseded before becoming exclusive"));
    EXPECT_TRUE(registry->URLOpens().empty());
    EXPECT_EQ(tablet->homarchService()->lockRequests(), std::vector<int>{HomarchService::kLockDeviceFlag});
    EXPECT_FALSE(lock->isFinished()) << "it waits for its lock screen";
    advance(1.0);
    EXPECT_TRUE(holder->isFinished());
    EXPECT_TRUE(registry->URLOpens().empty());
}

TEST_F(OpenURLOperationTest, AClassWithoutAnEnrollmentRecordIsRefusedBeforeAnyLookUp)
{
    lockToApp(kCamera);
    auto operation = openURL(kLink, false);

    expectError(*operation, OVKErrorDomain, 16);
    EXPECT_TRUE(operation->error()->userInfo().empty());
    EXPECT_TRUE(registry->appLinkQueryThreads().empty());
    EXPECT_EQ(appLockRestrictions(), appLockRestriction(kCamera));
}

class OpenURLOnTheLoginScreenTest : public OpenURLOperationTest {
protected:
    void prepareTablet() override { showLoginScreen(); }
};

TEST_F(OpenURLOnTheLoginScreenTest, NoLinkOpensWhileNoUserIsLoggedIn)
{
    auto operation = openURL();

    expectError(*operation, OVKErrorDomain, 106);
    EXPECT_TRUE(registry->appLinkQueryThreads().empty());
}

// The daemon itself, with a teacher's device of an enrolled class as its client: the link
// crosses the socket.
class OpenURLThroughTheDaemonTest : public TeacherSessionTest {
protected:
    std::size_t progress() const override { return tablet->applicationRegistry()->URLOpens().size(); }
};

TEST_F(OpenURLThroughTheDaemonTest, ATeachersSessionOpensALinkInItsHandler)
{
    profile->setSetting(std::string(PWFeatureOrvellaOpenURLAllowed), std::nullopt, {1, false});
    tablet->applicationRegistry()->setApplicationsForURL(kLink, {kBooks});
    acceptedTeacher("A");
    auto request = std::make_shared<GVFOpenURLRequest>();
    request->url = URL::fromString(kLink);

    auto operation = sendRequest(request);
    ASSERT_EQ(tablet->applicationRegistry()->URLOpens().size(), 1u);
    clock->advance(SimulatedApplicationLaunchService::kDefaultFrontmostDelay);

    expectNoResult(*operation);
    EXPECT_EQ(LRNDevice::currentDevice()->primaryOpenApplication(), kBooks);
}

}  // namespace
