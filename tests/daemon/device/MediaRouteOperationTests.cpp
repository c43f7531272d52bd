#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "daemon/TeacherSessionTest.h"
#include "daemon/device/DeviceOperationTestEnvironment.h"
#include "daemon/device/LRNSetProjexaRouteOperation.h"
#include "daemon/device/LRNSetVolumeOperation.h"
#include "daemon/device/LRNUpdatePickableProjexaRoutesOperation.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/orvellakit/management/GVFError.h"
#include "platform/orvellakit/management/GVFMediaRequests.h"
#include "platform/orvellakit/product/OVKDevice.h"
#include "platform/orvellakit/product/OVKError.h"
#include "platform/orvellakit/task/RLYError.h"
#include "platform/services/AlertService.h"
#include "platform/services/MediaService.h"
#include "support/RequestValidationCases.h"
#include "support/WorkerThread.h"

namespace {

using SetRoute = LRNSetProjexaRouteOperation;

const std::string kPassword = "route-secret-4471";
constexpr std::uint64_t kDeny = 0;
constexpr std::uint64_t kAllow = 1;

Value::Dictionary route(const std::string& uid, const std::string& type = "Display")
{
    return Value::Dictionary{{std::string(MediaService::kRouteUIDKey), Value(uid)},
                             {std::string(MediaService::kRouteTypeKey), Value(type)},
                             {"RouteName", Value(uid + " in room 4")}};
}
const Value::Dictionary kOwnOutput = route("built-in", std::string(SimulatedMediaService::kDefaultRouteType));

std::shared_ptr<GVFSetProjexaRouteRequest> routeRequest(std::optional<std::string> uid, std::optional<std::string> password = std::nullopt,
                                                        bool suppressPasscodePrompt = false)
{
    auto request = std::make_shared<GVFSetProjexaRouteRequest>();
    request->routeUID = std::move(uid);
    request->password = std::move(password);
    request->suppressPasscodePrompt = suppressPasscodePrompt;
    return request;
}

std::shared_ptr<GVFSetVolumeRequest> volumeRequest(float volume)
{
    auto request = std::make_shared<GVFSetVolumeRequest>();
    request->volume = volume;
    return request;
}

class MediaRouteTest : public DeviceOperationTest {
protected:
    void SetUp() override
    {
        DeviceOperationTest::SetUp();
        media = tablet->mediaService();
        media->setPickedRoute(kOwnOutput);
        media->setAvailableRoutes({MediaRoute{route("projector"), std::nullopt}, MediaRoute{route("display"), route("display-mirror")}});
        setPermission(PWFeatureOrvellaScreenObservationAllowed, OVKFeaturePermissionAllowed);
        runMainLoop();
    }

    std::shared_ptr<SetRoute> setRoute(std::shared_ptr<GVFSetProjexaRouteRequest> request, bool enrolled = true)
    {
        return start(SetRoute::make(std::move(request), teacherContext(enrolled), std::weak_ptr<LRNTaskOperationDelegate>(session)));
    }
    std::shared_ptr<LRNSetVolumeOperation> setVolume(float volume)
    {
        return start(LRNSetVolumeOperation::make(volumeRequest(volume), teacherContext(), std::weak_ptr<LRNTaskOperationDelegate>(session)));
    }

    // The service is back as the operations found it: nothing asks it for route changes.
    void expectRouteChangesOff() const
    {
        EXPECT_FALSE(media->routeChangeNotificationsEnabled());
        EXPECT_EQ(media->routeDiscoveryMode(), MediaRoutingController::kDiscoveryModeOff);
    }
    void expectNoLineHoldsThePassword() const
    {
        for (const LogRecord& record : log->records()) EXPECT_EQ(record.fullMessage.find(kPassword), std::string::npos) << record.fullMessage;
    }

    std::shared_ptr<SimulatedMediaService> media;
};

TEST(MediaRequestValidationTest, EachRequestMustBeOfItsClassAndAVolumeAFiniteNumber)
{
    const RequestValidationCase cases[] = {
        {"set route given a volume", &SetRoute::validateRequest, volumeRequest(0.5F), "request"},
        {"update routes given a route", &LRNUpdatePickableProjexaRoutesOperation::validateRequest, routeRequest("display"), "request"},
        {"volume given a route", &LRNSetVolumeOperation::validateRequest, routeRequest(std::nullopt), "request"},
        {"volume NaN", &LRNSetVolumeOperation::validateRequest, volumeRequest(std::nanf("")), "request.volume"},
        {"volume infinite", &LRNSetVolumeOperation::validateRequest, volumeRequest(std::numeric_limits<float>::infinity()),
         "request.volume"},
        {"a named route", &SetRoute::validateRequest, routeRequest("display", kPassword), std::nullopt},
        {"the default route", &SetRoute::validateRequest, routeRequest(std::nullopt), std::nullopt},
        {"update routes", &LRNUpdatePickableProjexaRoutesOperation::validateRequest,
         std::make_shared<GVFUpdatePickableProjexaRoutesRequest>(), std::nullopt},
        // The range is the controller's to judge.
        {"a volume out of range", &LRNSetVolumeOperation::validateRequest, volumeRequest(7.0F), std::nullopt},
    };
    expectRequestValidation(cases);
    EXPECT_EQ(routeRequest("display", kPassword)->description().find(kPassword), std::string::npos);
}

TEST_F(MediaRouteTest, TheRequestedRouteIsItsIdentifierOrWithoutOneTheDefaultType)
{
    const struct {
        const char* name;
        std::optional<std::string> uid;
        std::optional<Value::Dictionary> route;
        bool equal;
    } cases[] = {
        {"the named route", "display", route("display"), true},
        {"another route", "display", route("projector"), false},
        {"the own output for a named route", "display", kOwnOutput, false},
        {"the default type", std::nullopt, route("anything", std::string(SimulatedMediaService::kDefaultRouteType)), true},
        {"another type", std::nullopt, route("display"), false},
        {"no description", std::nullopt, std::nullopt, false},
        {"no description for a named route", "display", std::nullopt, false},
        {"an identifier that is no string", "7", Value::Dictionary{{std::string(MediaService::kRouteUIDKey), Value(std::int64_t{7})}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto operation = SetRoute::make(routeRequest(c.uid), teacherContext(), {});
        EXPECT_EQ(operation->isRequestedRouteEqualToRoute(c.route), c.equal);
    }
}

TEST_F(MediaRouteTest, TheRouteAlreadyPickedEndsWithoutBrowsing)
{
    // Back to the own output while it is picked: nothing is asked.
    auto toOwnOutput = setRoute(routeRequest(std::nullopt));
    expectEndedWithoutResult(*toOwnOutput);
    EXPECT_TRUE(tablet->alertService()->alerts().empty());
    EXPECT_TRUE(log->contains(toOwnOutput->description() + ": Already Projexaing to route (null)"));

    // A named route that is picked already: after the student's consent.
    setPermission(PWFeatureOrvellaScreenObservationAllowed, OVKFeaturePermissionAllowed | OVKFeaturePermissionAsk);
    media->setPickedRoute(route("display"));
    runMainLoop();
    auto toDisplay = setRoute(routeRequest("display", kPassword));
    ASSERT_FALSE(toDisplay->isFinished());
    auto prompt = tablet->alertService()->currentAlert();
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->header(), "Ms Lee wants to Projexa your Tabrix");
    ASSERT_TRUE(tablet->alertService()->answer(kAllow));
    runMainLoop();
    expectEndedWithoutResult(*toDisplay);
    EXPECT_TRUE(log->contains(toDisplay->description() + ": Already Projexaing to route display"));

    EXPECT_TRUE(media->picks().empty());
    EXPECT_FALSE(log->contains("Browsing for"));
    expectRouteChangesOff();
}

TEST_F(MediaRouteTest, ARouteThatAppearsLaterIsPickedWithThePasswordAndOptionAndTheActiveRouteEndsTheRequest)
{
    auto operation = setRoute(routeRequest("lecture-hall", kPassword, true));

    EXPECT_FALSE(operation->isFinished()) << "no pickable route is the one asked for";
    EXPECT_TRUE(log->contains(operation->description() + ": Browsing for lecture-hall"));
    EXPECT_EQ(media->routeDiscoveryMode(), MediaRoutingController::kDiscoveryModeDetailed);
    EXPECT_TRUE(media->routeChangeNotificationsEnabled());
    EXPECT_TRUE(media->picks().empty());

    media->setAvailableRoutes({MediaRoute{route("projector"), std::nullopt}, MediaRoute{route("lecture-hall"), std::nullopt},
                               MediaRoute{route("lecture-hall", "Speaker"), std::nullopt}});
    runMainLoop();

    EXPECT_EQ(media->picks(), (std::vector<SimulatedMediaService::Pick>{{route("lecture-hall"), true, true}})) << "the first that matches";
    EXPECT_TRUE(log->contains(operation->description() + ": Found route " + Value(route("lecture-hall")).description() +
                              " attempting to Projexa"));
    expectEndedWithoutResult(*operation);
    EXPECT_TRUE(log->contains(operation->description() + ": Active route did change to " + Value(route("lecture-hall")).description()));
    expectRouteChangesOff();
    expectNoLineHoldsThePassword();

    // Without a password, and back to the own output.
    media->setAvailableRoutes({MediaRoute{kOwnOutput, std::nullopt}});
    auto back = setRoute(routeRequest(std::nullopt));
    expectEndedWithoutResult(*back);
    EXPECT_EQ(media->picks().back(), (SimulatedMediaService::Pick{kOwnOutput, false, false}));
}

TEST_F(MediaRouteTest, TheRequestedRoutesStatusEndsItOrIsIgnoredOrLogged)
{
    WorkerThread worker;
    media->setPicksTakeEffect(false);
    struct Post {
        Value::Dictionary route;
        std::int64_t status;
    };
    const struct {
        const char* name;
        bool withPassword;
        std::vector<Post> posts;
        std::optional<std::int64_t> code;  // none: still waiting
        std::optional<std::string> line;
    } cases[] = {
        {"another route's failure", true, {{route("projector"), 1}}, std::nullopt, std::nullopt},
        {"nothing to report", true, {{route("display"), 0}}, std::nullopt, std::nullopt},
        {"a status of no known meaning", false, {{route("display"), 7}}, std::nullopt, ": Invalid Projexa route status 7"},
        {"failed, with a password", true, {{route("display"), 0}, {route("display"), 1}}, SetRoute::kPickFailedWithPasswordErrorCode,
         std::nullopt},
        {"failed, without a password", false, {{route("display"), 2}}, SetRoute::kPickFailedErrorCode, std::nullopt},
        {"busy", true, {{route("display"), 3}}, SetRoute::kRouteBusyErrorCode, ": Projexa Route state is busy"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The statuses come on a thread of the service's own.
        media->setCallbackExecutor(worker);
        auto operation = setRoute(routeRequest("display", c.withPassword ? std::optional(kPassword) : std::nullopt));
        ASSERT_EQ(media->picks().back().route, route("display"));
        EXPECT_EQ(media->picks().back().hasPassword, c.withPassword);

        for (const Post& post : c.posts) media->postRouteStatus(post.route, post.status);
        worker.drain();
        runMainLoop();
        media->setCallbackExecutor(RunLoop::main());

        if (c.line) {
            EXPECT_TRUE(log->contains(operation->description() + *c.line));
        }
        if (c.code) {
            expectError(*operation, GVFErrorDomain, *c.code);
            EXPECT_TRUE(operation->error()->userInfo().empty());
        } else {
            ASSERT_FALSE(operation->isFinished());
            EXPECT_TRUE(media->routeChangeNotificationsEnabled());
            // Cancelled while it browses.
            operation->cancel();
            runMainLoop();
            expectError(*operation, RLYErrorDomain, kRLYCancelledErrorCode);
        }
        expectRouteChangesOff();
        // What the service posts now reaches nobody: the operation no longer observes it.
        const std::size_t picks = media->picks().size();
        media->setRouteChangeNotificationsEnabled(true);
        media->setAvailableRoutes({MediaRoute{route("display"), std::nullopt}});
        media->postRouteStatus(route("display"), 3);
        media->setPickedRoute(route("display"));
        runMainLoop();
        EXPECT_EQ(media->picks().size(), picks);
        media->setRouteChangeNotificationsEnabled(false);
        media->setPickedRoute(kOwnOutput);
        runMainLoop();
    }
    expectNoLineHoldsThePassword();
}

TEST_F(MediaRouteTest, RouteChangesStayOnUntilTheLastRequestThatAskedForThemEnds)
{
    media->setPicksTakeEffect(false);
    auto first = setRoute(routeRequest("projector"));
    auto second = setRoute(routeRequest("display"));
    ASSERT_EQ(media->picks().size(), 2u);

    media->postRouteStatus(route("projector"), 3);
    runMainLoop();
    expectError(*first, GVFErrorDomain, SetRoute::kRouteBusyErrorCode);
    EXPECT_FALSE(second->isFinished());
    EXPECT_TRUE(media->routeChangeNotificationsEnabled()) << "the second still waits for its route";

    media->setPickedRoute(route("display"));
    runMainLoop();
    expectEndedWithoutResult(*second);
    expectRouteChangesOff();
}

TEST_F(MediaRouteTest, ACancelDuringThePromptEndsTheRequestWithoutBrowsing)
{
    setPermission(PWFeatureOrvellaScreenObservationAllowed, OVKFeaturePermissionAllowed | OVKFeaturePermissionAsk);
    auto operation = setRoute(routeRequest("display", kPassword));
    ASSERT_TRUE(tablet->alertService()->currentAlert());

    operation->cancel();
    runMainLoop();

    expectError(*operation, RLYErrorDomain, kRLYCancelledErrorCode);
    EXPECT_FALSE(tablet->alertService()->currentAlert());
    EXPECT_TRUE(media->picks().empty());
    EXPECT_FALSE(log->contains("Browsing for"));
    expectRouteChangesOff();
}

TEST_F(MediaRouteTest, ARefusalOrAClassWithoutARecordEndsTheRequestBeforeAnythingIsPicked)
{
    setPermission(PWFeatureOrvellaScreenObservationAllowed, OVKFeaturePermissionAllowed | OVKFeaturePermissionAsk);
    auto denied = setRoute(routeRequest("display"));
    ASSERT_TRUE(tablet->alertService()->answer(kDeny));
    runMainLoop();
    expectError(*denied, OVKErrorDomain, 110);

    auto stranger = setRoute(routeRequest(std::nullopt), false);
    expectError(*stranger, OVKErrorDomain, 16);

    EXPECT_TRUE(media->picks().empty());
    expectRouteChangesOff();
}

TEST_F(MediaRouteTest, UpdatingThePickableRoutesEndsAtOnceAndTheDeviceModelBrowsesForThreeSeconds)
{
    media->setAvailableRoutes({});
    auto operation = start(LRNUpdatePickableProjexaRoutesOperation::make(std::make_shared<GVFUpdatePickableProjexaRoutesRequest>(),
                                                                         teacherContext(), std::weak_ptr<LRNTaskOperationDelegate>(session)));

    expectEndedWithoutResult(*operation);
    EXPECT_TRUE(log->contains(operation->description() + ": Browsing for Projexa routes"));
    EXPECT_EQ(device->observableProperties().get(OVKDevice::kAvailableProjexaRoutesKey), Value(Value::Array{})) << "none found yet";

    media->setAvailableRoutes({MediaRoute{route("display"), route("display-mirror")}});
    runMainLoop();
    EXPECT_EQ(device->observableProperties().get(OVKDevice::kAvailableProjexaRoutesKey),
              Value(Value::Array{Value(route("display")), Value(route("display-mirror"))}));

    advance(LRNDevice::kProjexaBrowseDuration);
    EXPECT_EQ(device->observableProperties().get(OVKDevice::kAvailableProjexaRoutesKey), Value());
}

// The volume asks only for the teacher's session: a student who does not let the session in keeps
// the volume as it is.
TEST_F(MediaRouteTest, AVolumeWhoseSessionIsNotLetInChangesNothing)
{
    tokens->deauthenticateToken(std::string(kSessionToken));
    auto operation = setVolume(0.25F);
    ASSERT_TRUE(tablet->alertService()->currentAlert());
    ASSERT_TRUE(tablet->alertService()->answer(AlertService::kResponseAlternate));  // Not Now
    runMainLoop();

    expectError(*operation, OVKErrorDomain, 110);
    EXPECT_TRUE(media->volumeChanges().empty());
    EXPECT_FALSE(log->contains(operation->description() + ": volume:"));
}

TEST_F(MediaRouteTest, TheVolumeIsSetForAudioAndVideoUnlessTheScreenReaderRunsOrTheControllerRefuses)
{
    auto accessibility = tablet->accessibilityService();
    const struct {
        const char* name;
        float volume;
        bool screenReader;
        bool refuses;
        std::optional<std::pair<std::string_view, std::int64_t>> error;
    } cases[] = {
        {"set", 0.25F, false, false, std::nullopt},
        {"the screen reader runs", 0.75F, true, false, std::pair{OVKErrorDomain, LRNSetVolumeOperation::kScreenReaderRunningErrorCode}},
        {"the controller refuses", 0.75F, false, true, std::pair{GVFErrorDomain, LRNSetVolumeOperation::kVolumeRefusedErrorCode}},
        {"out of the controller's range", 1.5F, false, false, std::pair{GVFErrorDomain, LRNSetVolumeOperation::kVolumeRefusedErrorCode}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        accessibility->setNarratixRunning(c.screenReader);
        media->setRefusesVolume(c.refuses);
        // The teacher's session is asked for first.
        tokens->deauthenticateToken(std::string(kSessionToken));
        const std::size_t changesBefore = media->volumeChanges().size();

        auto operation = setVolume(c.volume);
        ASSERT_TRUE(tablet->alertService()->currentAlert());
        EXPECT_EQ(media->volumeChanges().size(), changesBefore) << "nothing is set before the answer";
        ASSERT_TRUE(tablet->alertService()->answer(AlertService::kResponseDefault));
        runMainLoop();

        EXPECT_EQ(log->contains(operation->description() + ": volume:" + Value(static_cast<double>(c.volume)).description()),
                  !c.screenReader);
        if (!c.error) {
            expectEndedWithoutResult(*operation);
            ASSERT_EQ(media->volumeChanges().size(), changesBefore + 1);
            EXPECT_EQ(media->volumeChanges().back(),
                      (SimulatedMediaService::VolumeChange{std::string(SimulatedMediaService::kMediaVolumeCategory), c.volume, true}));
            EXPECT_EQ(device->observableProperties().get(OVKDevice::kVolumeKey), Value(static_cast<double>(c.volume)));
            continue;
        }
        expectError(*operation, c.error->first, c.error->second);
        EXPECT_TRUE(operation->error()->userInfo().empty());
        EXPECT_EQ(media->volumeChanges().size(), changesBefore + (c.screenReader ? 0 : 1)) << "the controller is touched only without";
    }
}

// The daemon itself: the requests are served to a teacher's session, over the socket.
class MediaThroughTheDaemonTest : public TeacherSessionTest {};

TEST_F(MediaThroughTheDaemonTest, ATeacherSetsTheVolumeAndBrowsesForRoutes)
{
    profile->setSetting(std::string(PWFeatureOrvellaScreenObservationAllowed), std::nullopt, {1, false});
    acceptedTeacher("A");

    auto volume = sendRequest(volumeRequest(0.3F));
    expectNoResult(*volume);
    EXPECT_FLOAT_EQ(tablet->mediaService()->volumeChanges().back().volume, 0.3F);

    auto browse = sendRequest(std::make_shared<GVFUpdatePickableProjexaRoutesRequest>());
    expectNoResult(*browse);

    auto notANumber = sendRequest(volumeRequest(std::nanf("")));
    expectError(*notANumber, RLYErrorDomain, kRLYInvalidParameterErrorCode);
}

TEST_F(MediaThroughTheDaemonTest, ATeacherStreamsToARouteWithItsPasswordWhichNoLineHolds)
{
    profile->setSetting(std::string(PWFeatureOrvellaScreenObservationAllowed), std::nullopt, {1, false});
    auto media = tablet->mediaService();
    media->setAvailableRoutes({MediaRoute{route("display"), std::nullopt}});
    acceptedTeacher("A");

    auto streaming = sendRequest(routeRequest("display", kPassword, true));
    expectNoResult(*streaming);

    EXPECT_EQ(media->picks(), (std::vector<SimulatedMediaService::Pick>{{route("display"), true, true}}));
    EXPECT_EQ(media->pickedRoute(), route("display"));
    for (const LogRecord& record : log->records()) EXPECT_EQ(record.fullMessage.find(kPassword), std::string::npos) << record.fullMessage;
}

}  // namespace
