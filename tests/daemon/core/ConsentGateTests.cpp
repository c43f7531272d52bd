/*
 * Tests the gate that a teacher's request passes before it may act: the session must have been
 * accepted by the student, and the feature must be allowed and, if it is ask-first, agreed to. A
 * test request and an operation that only asks are registered with the daemon, so a sent request
 * takes the daemon's own dispatch path and ends with the gate's answer. Tests set the permission
 * in the simulated profile, send, answer the simulated alert, then read the result, the stored
 * permission and the tokens. What the student agreed to is kept as tokens: the session's own for
 * joining, and that token with the feature's name appended for a feature.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../TeacherSessionTest.h"
#include "QueueSession.h"
#include "daemon/configuration/LRNConfigurationManager.h"
#include "daemon/configuration/LRNControlGroupEnrollmentRecord.h"
#include "daemon/core/LRNAskAlertText.h"
#include "daemon/core/LRNAskOperation.h"
#include "daemon/core/LRNDaemon.h"
#include "daemon/core/LRNDevice.h"
#include "daemon/core/LRNPWFeature.h"
#include "daemon/core/LRNPermanentTokenAuthenticator.h"
#include "daemon/core/LRNRequestDispatchTable.h"
#include "daemon/core/LRNTaskOperation.h"
#include "platform/orvellakit/product/OVKUsageStatistics.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/Codable.h"
#include "platform/foundation/DaemonSettings.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PropertyListFile.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UUID.h"
#include "platform/orvellakit/management/GVFControlGroupIdentifier.h"
#include "platform/orvellakit/management/GVFControlSessionIdentifier.h"
#include "platform/orvellakit/product/OVKConstants.h"
#include "platform/orvellakit/product/OVKError.h"
#include "platform/orvellakit/product/OVKUser.h"
#include "platform/orvellakit/task/RLYError.h"
#include "platform/orvellakit/task/RLYOperationQueue.h"
#include "platform/orvellakit/task/RLYTaskClientOperation.h"
#include "platform/orvellakit/task/RLYTaskClientSession.h"
#include "platform/orvellakit/task/RLYWireMessage.h"
#include "platform/services/AlertService.h"
#include "platform/services/PWConstants.h"
#include "platform/services/simulated/SimulatedTablet.h"

// A request that a teacher's device could send and whose operation does nothing but ask: the
// gate's answer is its answer.
class OVKConsentGateTestRequest final : public Codable<OVKConsentGateTestRequest> {
public:
    static constexpr std::string_view kClassName = "OVKConsentGateTestRequest";

    // The profile setting of the feature asked for; none asks for the session only.
    std::optional<std::string> feature;

    // The table is static because a reference to it is returned.
    static const auto& codableFields()
    {
        static constexpr CodableFields fields{field("feature", &OVKConsentGateTestRequest::feature)};
        return fields;
    }
};

// Works in two steps: runWithRequest starts the question and returns, and askOperationDidFinish
// ends the operation with the answer. In between, while a prompt is up, the operation stays
// unfinished, which the tests use to see that the gate is still waiting.
class LRNConsentGateTestOperation final : public LRNTaskOperation {
public:
    static constexpr std::string_view kClassName = "LRNConsentGateTestOperation";

    static std::shared_ptr<LRNConsentGateTestOperation> make(std::shared_ptr<Object> request,
                                                             std::shared_ptr<const LRNTaskOperationContext> context,
                                                             std::weak_ptr<LRNTaskOperationDelegate> delegate)
    {
        return std::shared_ptr<LRNConsentGateTestOperation>(
            new LRNConsentGateTestOperation(std::move(request), std::move(context), std::move(delegate)));
    }
    static bool validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error)
    {
        // Only the test request's class passes, and runWithRequest relies on that.
        return validateRequestClass<OVKConsentGateTestRequest>(request, RequestFamily::Product, error);
    }

    std::string_view className() const override { return kClassName; }

protected:
    void runWithRequest(const std::shared_ptr<Object>& request) override
    {
        // The cast checks nothing at run time. It holds because validateRequest accepts this class
        // alone and sendWithMadeContext creates the request itself.
        const auto& feature = std::static_pointer_cast<OVKConsentGateTestRequest>(request)->feature;
        // A null feature makes the gate ask about the session only. Otherwise the permission is
        // read for the enrollment record of the request's context.
        askUserPermissionForFeature(feature ? std::make_shared<LRNPWFeature>(*feature, context()->enrollmentRecord()) : nullptr,
                                    LRNAskAlertText::openAppTextWithInstructorName(instructorName()));
    }

    void askOperationDidFinish(const std::shared_ptr<LRNTaskOperation>& askOperation) override
    {
        // Cancellation is tested first, so a cancelled request ends with the cancelled code even
        // if the question also ended with an error of its own.
        if (isCanceled())
            endOperationWithError(RLYErrorWithCodeAndUserInfo(kRLYCancelledErrorCode));
        else if (askOperation->error())
            endOperationWithError(askOperation->error());
        else
            endOperationWithResultObject(askOperation->resultObject());
    }

private:
    using LRNTaskOperation::LRNTaskOperation;
};

namespace {

// Being at namespace scope, both registrations are constructed before gtest runs a test, so the
// request can be dispatched from the first test on.
const ClassRegistration<OVKConsentGateTestRequest> requestRegistration;
const LRNRequestDispatchRegistration<LRNConsentGateTestOperation, OVKConsentGateTestRequest> dispatchRegistration;

using Stage = SimulatedAlertService::Stage;
using SettingValue = SimulatedProfileConnection::SettingValue;

// Serves as the key of the profile setting and of the restriction, and as the suffix of the token
// that an agreed feature leaves.
constexpr std::string_view kFeature = PWFeatureOrvellaOpenAppAllowed;
constexpr std::string_view kOpenAppMessage =
    "“Always Allow” will allow any of your teachers to open apps on your Tabrix. This can be configured in Settings.";

// Numbers belong to a prompt, hence the repeats: 0 is Join on the join prompt but Deny on the
// feature prompt, and 1 is Not Now or Allow. Only the feature prompt has a button 2, and 3 stands
// for closing a prompt without a choice.
enum Button : std::uint64_t { kJoin = 0, kNotNow = 1, kDeny = 0, kAllow = 1, kAlwaysAllow = 2, kDismiss = 3 };

// Teachers' devices send the test request, which the daemon dispatches to the test operation.
class ConsentGateTest : public TeacherSessionTest {
protected:
    void setPermission(std::uint64_t permission)
    {
        // The permission bits become the two halves of the setting, a value and an ask-first flag:
        // allowed with ask gives {1, true}, ask alone {0, true}, and no bits {0, false}.
        profile->setSetting(std::string(kFeature), std::nullopt,
                            SettingValue{(permission & OVKFeaturePermissionAllowed) ? 1 : 0, (permission & OVKFeaturePermissionAsk) != 0});
    }
    // Reads through a new LRNPWFeature, the class the operation itself hands to the gate, so a
    // change made by Always Allow shows up here as the gate would see it.
    std::uint64_t storedPermission() const { return LRNPWFeature(std::string(kFeature), record).permission(); }

    // The test request from the teacher's device that sends `clientToken`, asking for the feature
    // or for the session only; back once it has ended or brought a new prompt.
    Request send(bool withFeature, const std::string& clientToken = "A",
                 std::optional<std::string_view> instructor = kInstructorIdentifier, bool managedClass = false)
    {
        auto request = std::make_shared<OVKConsentGateTestRequest>();
        if (withFeature) request->feature = std::string(kFeature);
        return sendRequest(std::move(request), clientToken, instructor, managedClass);
    }

    // The gate of a request of a context the daemon never makes.
    std::shared_ptr<LRNConsentGateTestOperation> sendWithMadeContext(bool withFeature, std::shared_ptr<const LRNTaskOperationContext> context)
    {
        auto request = std::make_shared<OVKConsentGateTestRequest>();
        if (withFeature) request->feature = std::string(kFeature);
        // Made by hand and started on the fixture's own session, so the daemon's dispatch, which
        // would supply a context of its own, is left out.
        auto operation = LRNConsentGateTestOperation::make(request, std::move(context), std::weak_ptr<LRNTaskOperationDelegate>(madeSession));
        madeSession->start(operation);
        runMainLoop();
        return operation;
    }

    static void expectAllowed(const RLYOperation& operation)
    {
        // Checked first, since error and result say nothing about an unfinished request. The
        // assertion leaves only this helper, and the calling test goes on.
        ASSERT_TRUE(operation.isFinished());
        EXPECT_FALSE(operation.error()) << operation.error()->description();
        EXPECT_EQ(operation.resultObject(), Value(true));
    }

    // A plain alert above everything, without a time-out, kept across a lock and an unlock.
    static void expectStaysUntilAnswered(const SimulatedAlertService::AlertRecord& shown)
    {
        EXPECT_EQ(shown.flags, AlertService::kPlainAlertLevel);
        EXPECT_EQ(shown.timeout, 0.0);
        EXPECT_EQ(shown.options.at(std::string(AlertService::kTopMostKey)), Value(true));
        EXPECT_EQ(shown.options.at(std::string(AlertService::kDismissOnLockKey)), Value(false));
        EXPECT_EQ(shown.options.at(std::string(AlertService::kDontDismissOnUnlockKey)), Value(true));
    }

    // The headers of every alert shown so far, in order.
    std::vector<std::string> headers() const
    {
        std::vector<std::string> shown;
        // An alert without a header still takes its place in the list, so positions match the
        // order of the alerts.
        for (const auto& alert : alerts->alerts()) shown.push_back(alert.header().value_or("<none>"));
        return shown;
    }

    // Operations hold their delegate weakly, so the fixture has to own the session or it would be
    // gone before they end.
    std::shared_ptr<QueueSession> madeSession = std::make_shared<QueueSession>();
};

namespace {

// Of the usage counters `watched`, only `counted` (when given) went up, by one.
void expectCounted(const std::map<std::string, std::int64_t, std::less<>>& before, const char* counted,
                   std::initializer_list<std::string_view> watched)
{
    // The difference counts, not the total, because earlier cases have already raised the
    // counters. Take the earlier snapshot right before the answer under test.
    const auto after = OVKUsageStatistics::counts();
    const auto valueOf = [](const auto& counts, std::string_view name) {
        // A counter missing from the map reads as 0, so one that first appears now with the value
        // 1 counts as a rise of one.
        auto it = counts.find(name);
        return it == counts.end() ? std::int64_t{0} : it->second;
    };
    // With a null counted name, as for a dismissed prompt, each watched counter must stay
    // unchanged.
    for (std::string_view name : watched)
        EXPECT_EQ(valueOf(after, name) - valueOf(before, name), counted && name == counted ? 1 : 0) << name;
}
}  // namespace

TEST_F(ConsentGateTest, TheFeaturesPermissionDecidesBeforeAnyPromptOnAnAcceptedSession)
{
    // Ask-first matters only for an allowed feature: ask alone ends in 110 without a prompt. A
    // restriction overrides both bits, so the last case ends in 108 although its setting would
    // otherwise lead to a question.
    const struct {
        const char* name;
        std::uint64_t permission;
        bool restricted;
        std::optional<std::int64_t> errorCode;
    } cases[] = {
        {"allowed", OVKFeaturePermissionAllowed, false, std::nullopt},
        {"not allowed", 0, false, 110},
        {"not allowed though ask-first", OVKFeaturePermissionAsk, false, 110},
        {"restricted", OVKFeaturePermissionAllowed | OVKFeaturePermissionAsk, true, 108},
    };
    teacher("A");
    // The session is accepted beforehand, so the join question cannot come up and the feature's
    // permission alone decides.
    tokens->authenticateToken(sessionToken("A"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setPermission(c.permission);
        // Set in each round, to 0 as well, so that no case inherits the restriction of another.
        profile->setRestriction(std::string(kFeature), c.restricted ? 1 : 0);

        auto request = send(true);

        if (c.errorCode) {
            expectError(*request, OVKErrorDomain, *c.errorCode);
            EXPECT_TRUE(request->error()->userInfo().empty());
        } else {
            expectAllowed(*request);
        }
        EXPECT_TRUE(alerts->alerts().empty());
        EXPECT_TRUE(notifications.empty());
        // A feature token stands for an answer by the student. What the setting allows by itself
        // leaves none, so a later change to ask-first would still bring a question.
        EXPECT_FALSE(tokens->isTokenAuthenticated(sessionToken("A") + "-" + std::string(kFeature)));
    }
}

TEST_F(ConsentGateTest, ANewSessionIsAskedToJoinAndOnlyJoinLetsItIn)
{
    // Refusing and closing the prompt both end in 110, but only Not Now is counted as a denial. A
    // response the prompt has no button for is an error of its own, 109, and lets nobody in.
    const struct {
        const char* name;
        std::uint64_t button;
        std::optional<std::int64_t> errorCode;  // none: allowed
        const char* counted;                    // the usage counter the answer adds to
    } cases[] = {
        {"Join", kJoin, std::nullopt, "logDidAcceptJoinCourse"},
        {"Not Now", kNotNow, 110, "logDidDenyJoinCourse"},
        {"dismissed", kDismiss, 110, nullptr},
        {"a button the prompt does not have", kAlwaysAllow, 109, nullptr},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        // Each case is a session of its own. With a shared token, Join in the first case would let
        // the others through without a prompt.
        const std::string token = "tok-" + std::to_string(i);

        auto request = send(false, token);
        auto shown = alerts->currentAlert();
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->header(), "Join Biology?");
        EXPECT_EQ(shown->message(), std::nullopt);
        EXPECT_EQ(shown->buttonTitle(0), "Join");
        EXPECT_EQ(shown->buttonTitle(1), "Not Now");
        EXPECT_EQ(shown->buttonTitle(2), std::nullopt);
        expectStaysUntilAnswered(*shown);
        EXPECT_FALSE(request->isFinished()) << "a prompt has no time-out";

        // Taken while the prompt is up, so only the effect of the answer is measured.
        const auto countsBefore = OVKUsageStatistics::counts();
        ASSERT_TRUE(answer(c.button));
        expectCounted(countsBefore, c.counted, {"logDidAcceptJoinCourse", "logDidDenyJoinCourse"});

        if (c.errorCode) {
            expectError(*request, OVKErrorDomain, *c.errorCode);
            EXPECT_TRUE(request->error()->userInfo().empty());
        } else {
            expectAllowed(*request);
        }
        EXPECT_EQ(tokens->isTokenAuthenticated(sessionToken(token)), !c.errorCode) << "only Join is remembered";
        // The alert record grows over all cases: in the third, where i is 2, three alerts are
        // expected.
        EXPECT_EQ(alerts->alerts().size(), 1 + i) << "one prompt per request";
    }
    EXPECT_TRUE(log->contains("Invalid user notification response: 2"));
    // The client tokens of all four cases begin with "tok-", so one search of the log covers them.
    for (const auto& line : log->records())
        EXPECT_EQ(line.fullMessage.find("-tok-"), std::string::npos) << "a session token lets its session past the gate: " << line.fullMessage;
}

TEST_F(ConsentGateTest, AnAcceptedSessionIsNotAskedToJoinAgainNorIsOneAcceptedBeforehand)
{
    // Joined through the prompt.
    auto first = send(false, "A");
    ASSERT_TRUE(answer(kJoin));
    expectAllowed(*first);
    // Already finished when send returns: the token left by Join answers for the student, and the
    // alert count stays at one.
    expectAllowed(*send(false, "A"));
    EXPECT_EQ(alerts->alerts().size(), 1u);

    // Let in before it asked: a client of the managed class.
    expectAllowed(*send(false, "B", std::nullopt, true));
    EXPECT_EQ(alerts->alerts().size(), 1u);

    // Another session is a new question.
    auto other = send(false, "C");
    EXPECT_FALSE(other->isFinished());
    EXPECT_EQ(alerts->alerts().size(), 2u);
}

TEST_F(ConsentGateTest, AnAskFirstFeatureIsAskedAndEachAnswerTakesEffect)
{
    // Each answer reaches a different distance. Deny and dismissal leave nothing behind, so
    // everyone is asked again. Allow leaves a token for this session only. Always Allow also
    // clears the ask bit in the stored setting, so other sessions are no longer asked, and it is
    // the one answer that posts the change notification.
    const struct {
        const char* name;
        std::uint64_t button;
        bool allowed;
        bool askedAgainBySameSession;
        bool askedAgainByAnotherSession;
        std::uint64_t storedPermission;
        bool permissionsChanged;
        const char* counted;  // the usage counter the answer adds to
    } cases[] = {
        {"Deny", kDeny, false, true, true, OVKFeaturePermissionAllowed | OVKFeaturePermissionAsk, false, "logDidDenyAction"},
        {"dismissed", kDismiss, false, true, true, OVKFeaturePermissionAllowed | OVKFeaturePermissionAsk, false, nullptr},
        {"Allow", kAllow, true, false, true, OVKFeaturePermissionAllowed | OVKFeaturePermissionAsk, false, "logDidAllowAction"},
        {"Always Allow", kAlwaysAllow, true, false, false, OVKFeaturePermissionAllowed, true, "logDidAllowAction"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        // Set anew in each round, because Always Allow changes the stored value and a case must
        // not depend on the one before it.
        setPermission(OVKFeaturePermissionAllowed | OVKFeaturePermissionAsk);
        const std::string token = "session-" + std::to_string(i);
        teacher(token);
        // Accepting the session here makes the feature prompt the first to appear. Otherwise the
        // join prompt would come before it.
        tokens->authenticateToken(sessionToken(token));
        int permissionsChanged = 0;
        NotificationCenter::ObserverToken observer = NotificationCenter::defaultCenter()->addObserver(
            std::string(OVKStudentPermissionsDidChangeNotificationName), nullptr, [&](const Notification&) { ++permissionsChanged; });
        const std::size_t alertsBefore = alerts->alerts().size();

        auto request = send(true, token);
        auto shown = alerts->currentAlert();
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->header(), "Ms Lee wants to open an app on your Tabrix");
        EXPECT_EQ(shown->message(), std::string(kOpenAppMessage));
        EXPECT_EQ(shown->buttonTitle(0), "Deny");
        EXPECT_EQ(shown->buttonTitle(1), "Allow");
        EXPECT_EQ(shown->buttonTitle(2), "Always Allow");
        expectStaysUntilAnswered(*shown);

        const auto countsBefore = OVKUsageStatistics::counts();
        ASSERT_TRUE(answer(c.button));
        expectCounted(countsBefore, c.counted, {"logDidDenyAction", "logDidAllowAction"});

        if (c.allowed)
            expectAllowed(*request);
        else
            expectError(*request, OVKErrorDomain, 110);
        EXPECT_EQ(storedPermission(), c.storedPermission);
        EXPECT_EQ(permissionsChanged, c.permissionsChanged ? 1 : 0);
        // Always Allow leaves the session's feature token as well, although the changed setting
        // alone would already let the next request through.
        EXPECT_EQ(tokens->isTokenAuthenticated(sessionToken(token) + "-" + std::string(kFeature)), c.allowed);
        EXPECT_EQ(alerts->alerts().size(), alertsBefore + 1);

        // The next request of the same session, then one of a session that has joined since.
        for (const auto& [next, askedAgain] : {std::pair{token, c.askedAgainBySameSession},
                                               std::pair{token + "-other", c.askedAgainByAnotherSession}}) {
            teacher(next);
            tokens->authenticateToken(sessionToken(next));
            auto again = send(true, next);
            // In the Allow round the session "session-2" passes without a prompt, while
            // "session-2-other" is asked.
            EXPECT_EQ(alerts->currentAlert().has_value(), askedAgain) << next;
            if (askedAgain) {
                // Deny leaves neither a token nor a changed setting, so answering the first of the
                // two sessions cannot alter what the second one meets.
                ASSERT_TRUE(answer(kDeny));
                expectError(*again, OVKErrorDomain, 110);
            } else {
                expectAllowed(*again);
            }
        }
        // The observer's block writes to this round's counter, so it has to be removed before the
        // counter goes out of scope.
        NotificationCenter::defaultCenter()->removeObserver(observer);
    }
}

TEST_F(ConsentGateTest, ANewSessionAskingForAnAskFirstFeatureIsAskedToJoinFirst)
{
    setPermission(OVKFeaturePermissionAllowed | OVKFeaturePermissionAsk);

    // Not Now ends it there.
    auto declined = send(true, "A");
    ASSERT_TRUE(answer(kNotNow));
    expectError(*declined, OVKErrorDomain, 110);
    // Only the join prompt was shown: a student who declines the session is not asked about the
    // feature.
    EXPECT_EQ(headers(), std::vector<std::string>{"Join Biology?"});

    auto accepted = send(true, "B");
    ASSERT_TRUE(answer(kJoin));
    // Join settles the first question only. The request stays open, and the feature prompt follows
    // within the same request.
    EXPECT_FALSE(accepted->isFinished());
    ASSERT_TRUE(alerts->currentAlert());
    ASSERT_TRUE(answer(kAllow));
    expectAllowed(*accepted);
    EXPECT_EQ(headers(),
              (std::vector<std::string>{"Join Biology?", "Join Biology?", "Ms Lee wants to open an app on your Tabrix"}));
    EXPECT_EQ(notifications,
              (std::vector<std::string>{std::string(OVKOperationDidBeginPromptingForRequestPermissionNotificationName),
                                        std::string(OVKOperationDidEndPromptingForRequestPermissionNotificationName),
                                        std::string(OVKOperationDidBeginPromptingForRequestPermissionNotificationName),
                                        std::string(OVKOperationDidEndPromptingForRequestPermissionNotificationName)}))
        << "each request began and ended prompting once, however many prompts it showed";
}

TEST_F(ConsentGateTest, APromptCancelledOnScreenIsWithdrawnAndTheRequestEndsCancelled)
{
    setPermission(OVKFeaturePermissionAllowed | OVKFeaturePermissionAsk);
    for (const bool featurePrompt : {false, true}) {
        SCOPED_TRACE(featurePrompt ? "feature prompt" : "join prompt");
        const std::string token = featurePrompt ? "B" : "A";
        teacher(token);
        // Decides which prompt is on screen when the cancel comes: a new session stops at the join
        // prompt, an accepted one goes on to the feature prompt.
        if (featurePrompt) tokens->authenticateToken(sessionToken(token));
        // The list collects over the whole test, so it is emptied for the count of two below to
        // cover this round alone.
        notifications.clear();

        auto request = send(true, token);
        ASSERT_TRUE(alerts->currentAlert());
        cancel(request);

        // A cancelled request is told apart from a refused one: it ends in the task layer's error
        // domain and not with product error 110.
        expectError(*request, RLYErrorDomain, kRLYCancelledErrorCode);
        EXPECT_FALSE(alerts->currentAlert());
        EXPECT_EQ(alerts->alerts().back().stage, Stage::Withdrawn);
        EXPECT_TRUE(alerts->alerts().back().released);
        // Looks for the token that an agreement to this round's prompt would have left: the
        // feature's for "B", the session's own for "A".
        EXPECT_FALSE(tokens->isTokenAuthenticated(featurePrompt ? sessionToken(token) + "-" + std::string(kFeature) : sessionToken(token)));
        EXPECT_EQ(notifications.size(), 2u) << "prompting began and ended";
    }
    // Withdrawing a prompt must not count as an answer, so the setting still allows the feature
    // and still asks first.
    EXPECT_EQ(storedPermission(), OVKFeaturePermissionAllowed | OVKFeaturePermissionAsk);
}

TEST_F(ConsentGateTest, TwoRequestsAskingAtOnceShowTheirPromptsOneAfterTheOther)
{
    auto biology = send(false, "A");
    // The record is replaced while the first prompt is up. That prompt keeps its text, and the
    // second takes the new class name.
    record = makeRecord("Chemistry");
    enroll(record);
    auto chemistry = send(false, "B");

    EXPECT_EQ(alerts->currentAlert()->header(), "Join Biology?");
    ASSERT_EQ(alerts->alerts().size(), 2u) << "both prompts are up to the alert service";
    // The second alert has been created but is held back. It comes on screen only once the first
    // is answered.
    EXPECT_EQ(alerts->alerts()[1].stage, Stage::Held);

    ASSERT_TRUE(answer(kNotNow));
    expectError(*biology, OVKErrorDomain, 110);
    EXPECT_FALSE(chemistry->isFinished());
    ASSERT_TRUE(alerts->currentAlert());
    EXPECT_EQ(alerts->currentAlert()->header(), "Join Chemistry?");

    ASSERT_TRUE(answer(kJoin));
    expectAllowed(*chemistry);
    // Each answer reaches its own request: Join on the second prompt accepts session B, and Not
    // Now on the first leaves A unaccepted.
    EXPECT_TRUE(tokens->isTokenAuthenticated(sessionToken("B")));
    EXPECT_FALSE(tokens->isTokenAuthenticated(sessionToken("A")));
}

TEST_F(ConsentGateTest, PromptsNameTheClassAndTheTeacherWhenTheyAreKnown)
{
    // The class name and the teacher's name are both looked up in the record. An empty class name
    // is treated like a missing one, and without a record even a known instructor identifier gives
    // only "Your teacher".
    const struct {
        const char* name;
        std::optional<std::string> groupName;  // no record without one
        std::optional<std::string_view> instructor;
        const char* joinHeader;
        const char* featureHeader;
    } cases[] = {
        {"class and teacher", "Biology", kInstructorIdentifier, "Join Biology?", "Ms Lee wants to open an app on your Tabrix"},
        {"a teacher the record does not list", "Biology", "someone else", "Join Biology?",
         "Your teacher wants to open an app on your Tabrix"},
        {"no teacher named", "Biology", std::nullopt, "Join Biology?", "Your teacher wants to open an app on your Tabrix"},
        {"a record without a name", "", kInstructorIdentifier, "Join the class?", "Ms Lee wants to open an app on your Tabrix"},
        {"no record", std::nullopt, kInstructorIdentifier, "Join the class?", "Your teacher wants to open an app on your Tabrix"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        // A case without a group name runs with no record at all, unlike the empty name, which
        // makes a record whose name is blank.
        record = c.groupName ? makeRecord(*c.groupName) : nullptr;
        if (record) enroll(record);
        runMainLoop();  // the default permissions that the enrollment's recompute pushes
        // Has to come after the run loop has turned, or the default permissions pushed by the
        // enrollment would overwrite it and the feature prompt might not appear.
        setPermission(OVKFeaturePermissionAllowed | OVKFeaturePermissionAsk);
        // A new session per case, so that the join prompt and the feature prompt both appear and
        // both headers can be checked.
        auto request = send(true, "session-" + std::to_string(i), c.instructor);
        ASSERT_TRUE(alerts->currentAlert());
        EXPECT_EQ(alerts->currentAlert()->header(), c.joinHeader);
        ASSERT_TRUE(answer(kJoin));
        ASSERT_TRUE(alerts->currentAlert());
        EXPECT_EQ(alerts->currentAlert()->header(), c.featureHeader);
        EXPECT_EQ(alerts->currentAlert()->message(), std::string(kOpenAppMessage));
        ASSERT_TRUE(answer(kAllow));
        expectAllowed(*request);
    }
}

TEST(LRNAskAlertTextTest, EachTextNamesTheTeacherOrSpeaksOfYourTeacher)
{
    using Factory = std::shared_ptr<const LRNAskAlertText> (*)(const LRNAskAlertText::InstructorName&);
    // The factories share one signature, so they can stand in a table as function pointers, each
    // beside the texts it must produce.
    const struct {
        Factory factory;
        const char* titleWithName;
        const char* titleWithoutName;
        const char* message;
    } cases[] = {
        {&LRNAskAlertText::openAppTextWithInstructorName, "Ms Lee wants to open an app on your Tabrix",
         "Your teacher wants to open an app on your Tabrix",
         "“Always Allow” will allow any of your teachers to open apps on your Tabrix. This can be configured in Settings."},
        {&LRNAskAlertText::openURLTextWithInstructorName, "Ms Lee wants to open a link on your Tabrix",
         "Your teacher wants to open a link on your Tabrix",
         "“Always Allow” will allow any of your teachers to open links on your Tabrix. This can be configured in Settings."},
        {&LRNAskAlertText::lockTextWithInstructorName, "Ms Lee wants to lock your Tabrix", "Your teacher wants to lock your Tabrix",
         "“Always Allow” will allow any of your teachers to lock your Tabrix. This can be configured in Settings."},
        {&LRNAskAlertText::screenObserveTextWithInstructorName, "Ms Lee wants to view your screen", "Your teacher wants to view your screen",
         "“Always Allow” will allow any of your teachers to view your screen or Projexa your Tabrix. This can be configured in "
         "Settings."},
        {&LRNAskAlertText::projexaTextWithInstructorName, "Ms Lee wants to Projexa your Tabrix", "Your teacher wants to Projexa your Tabrix",
         "“Always Allow” will allow any of your teachers to Projexa your Tabrix or view your screen. This can be configured in "
         "Settings."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.titleWithoutName);
        // Covers a name, no name and an empty name. The last two must read alike, or a title would
        // begin with a blank where the teacher's name belongs.
        for (const LRNAskAlertText::InstructorName& name : {LRNAskAlertText::InstructorName("Ms Lee"), LRNAskAlertText::InstructorName(),
                                                            LRNAskAlertText::InstructorName("")}) {
            auto text = c.factory(name);
            ASSERT_TRUE(text);
            EXPECT_EQ(text->title(), name && !name->empty() ? c.titleWithName : c.titleWithoutName);
            EXPECT_EQ(text->message(), c.message);
        }
    }
    // A name is a value, never a format.
    EXPECT_EQ(LRNAskAlertText::lockTextWithInstructorName("100% %@")->title(), "100% %@ wants to lock your Tabrix");
}

TEST_F(ConsentGateTest, APromptThatCannotBeShownFailsWithItsCause)
{
    // Makes the creation of the next alert fail, which here is the join prompt of a new session.
    alerts->failNextCreation(AlertService::kErrorInvalidOptions);

    auto request = send(false);

    // The student was never asked, so the request ends in 109 and not in the 110 of a refusal. The
    // reason is kept underneath as error 9 of the same domain.
    expectError(*request, OVKErrorDomain, 109);
    ErrorPtr cause = request->error()->underlyingError();
    ASSERT_TRUE(cause);
    EXPECT_TRUE(cause->is(OVKErrorDomain, 9)) << cause->description();
    // A prompt that failed to appear is no consent: the session stays unaccepted.
    EXPECT_FALSE(tokens->isTokenAuthenticated(sessionToken("A")));
    EXPECT_TRUE(log->contains("User notification operation failed"));
}

TEST_F(ConsentGateTest, WithoutATokenSetEverythingTheFeatureAllowsIsAllowedAndThatIsLogged)
{
    setPermission(OVKFeaturePermissionAllowed | OVKFeaturePermissionAsk);
    // The daemon gives every session's requests its token set; a context made without one:
    const auto context = LRNTaskOperationContext::make(nullptr, record, kInstructorIdentifier, nullptr, "session-A");

    // With a token set, this request would bring both prompts, as its session is new and its
    // feature ask-first. Without one, neither question is asked.
    expectAllowed(*sendWithMadeContext(true, context));
    expectAllowed(*sendWithMadeContext(false, context));

    EXPECT_TRUE(alerts->alerts().empty());
    std::size_t lines = 0;
    for (const auto& line : log->messages(LogLevel::Error))
        lines += line == "No feature authenticator defined. Assuming everying is authenticated";
    EXPECT_EQ(lines, 2u) << "once per check";
}

}  // namespace
