#include "daemon/configuration/LRNInviteToCourseOperation.h"

#include <utility>

#include "daemon/configuration/LRNConfigurationManager.h"
#include "daemon/configuration/LRNInvitationEnrollment.h"
#include "daemon/core/LRNDaemon.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/orvellakit/product/OVKConstants.h"
#include "platform/orvellakit/product/OVKCourseInvitationRequests.h"
#include "platform/orvellakit/product/OVKStrings.h"
#include "platform/orvellakit/product/OVKUsageStatistics.h"
#include "platform/orvellakit/task/RLYError.h"
#include "platform/orvellakit/task/RLYQueue.h"
#include "platform/services/Certificate.h"

namespace {

const Log& operationLog()
{
    static const Log& log = Log::operation();
    return log;
}

const Log& generalLog()
{
    static const Log& log = Log::general();
    return log;
}

std::string key(std::string_view name)
{
    return std::string(name);
}

void post(std::string_view name, Value::Dictionary userInfo)
{
    NotificationCenter::defaultCenter()->post(std::string(name), nullptr, std::move(userInfo));
}

struct Refusal {
    std::string_view reason;
    std::string_view text;
    void (*count)();
};

constexpr Refusal kRefusals[] = {
    {OVKInviteToCourseFailureReasonInvalidPin, "Invalid PIN", &OVKUsageStatistics::logDidEnterInvalidEnrollmentPin},
    {OVKInviteToCourseFailureReasonInvalidConfiguration, "Invalid configuration", &OVKUsageStatistics::logDidFailEnrollment},
    {OVKInviteToCourseFailureReasonEnrollmentDenied, "Teacher rejected request to join course", &OVKUsageStatistics::logDidFailEnrollment},
    {OVKInviteToCourseFailureReasonStudentNotSupported,
     "The version of Norvos on this Tabrix is not supported by the version of Orvella app on the teacher's Tabrix",
     &OVKUsageStatistics::logDidFailEnrollment},
};

// Announced when the teacher accepted the student but the class could not be stored.
constexpr std::string_view kNotStoredText = "The class could not be added on this Tabrix";

}  // namespace

std::shared_ptr<LRNInviteToCourseOperation> LRNInviteToCourseOperation::make(std::shared_ptr<Object> request,
                                                                             std::shared_ptr<const LRNTaskOperationContext> context,
                                                                             std::weak_ptr<LRNTaskOperationDelegate> delegate)
{
    return std::shared_ptr<LRNInviteToCourseOperation>(new LRNInviteToCourseOperation(std::move(request), std::move(context), std::move(delegate)));
}

bool LRNInviteToCourseOperation::validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error)
{
    constexpr auto family = RequestFamily::ProductWithTaskLayerFields;
    if (!validateRequestClass<OVKInviteToCourseRequest>(request, family, error)) return false;
    const auto& invitation = static_cast<const OVKInviteToCourseRequest&>(*request).invitation;
    if (!invitation) return invalidRequestField(family, "invitation", error);
    if (!invitation->courseIdentifier) return invalidRequestField(family, "invitation.courseIdentifier", error);
    if (invitation->courseName.empty()) return invalidRequestField(family, "invitation.courseName", error);
    if (invitation->instructorName.empty()) return invalidRequestField(family, "invitation.instructorName", error);
    return true;
}

const OVKCourseInvitation& LRNInviteToCourseOperation::invitation() const
{
    return *static_cast<const OVKInviteToCourseRequest&>(*request()).invitation;
}

std::string LRNInviteToCourseOperation::courseIdentifierString() const
{
    return invitation().courseIdentifier->stringValue();
}

void LRNInviteToCourseOperation::runWithRequest(const std::shared_ptr<Object>&)
{
    operationLog().info("%@: Invitation received for course %{public}@", this, &invitation());
    post(OVKCourseInvitationsUpdatedNotificationName,
         {{key(OVKCourseInvitationIdentifiersFoundUserInfoKey), Value::Array{Value(courseIdentifierString())}}});
    // Replaced or cancelled before the body: nothing waits.
    if (isCancelled()) cancelIfNeeded();
}

void LRNInviteToCourseOperation::acceptInvitationWithPin(const std::string& pin, const Value::Dictionary& studentInformation)
{
    if (!isExecuting() || isCancelled()) return;
    const auto manager = LRNConfigurationManager::sharedManager();
    const auto& course = invitation().courseIdentifier;
    Value::Dictionary information = studentInformation;
    const std::string identifierKey = key(kOVKAdHocConfigurationStudentIdentifierKey);
    if (auto identifier = manager->adHocUserIdentifierForCourseWithIdentifier(course))
        information.insert_or_assign(identifierKey, std::move(*identifier));
    else
        information.erase(identifierKey);
    operationLog().info("%@: Accepted course invitation %{public}@", this, courseIdentifierString());

    mDidAcceptInvitation = true;
    // Held once for the whole invitation, and given back once at its end.
    if (!mHoldsConnectAssertion && !context()->ipAddress().empty()) {
        mHoldsConnectAssertion = true;
        LRNDaemon::sharedDaemon()->acquireConnectWithoutBeaconAssertionForInvitationSessionWithIPAddress(context()->ipAddress());
    }

    const std::string imageKey = key(kOVKAdHocConfigurationStudentImageIdentifierKey);
    if (auto data = information.find(key(kOVKAdHocConfigurationStudentImageDataKey)); data != information.end() && data->second.data()) {
        ErrorPtr error;
        if (auto stored = manager->storeUserImageData(*data->second.data(), &error)) {
            information.insert_or_assign(imageKey, *stored);
            mStoredStudentImageIdentifier = std::move(*stored);
        } else {
            operationLog().error("%@: Failed to store user image %{public}@", this, error ? error->verboseDescription() : std::string());
        }
    }

    const Value::Dictionary user = manager->userDictionaryForCourseWithIdentifier(course, information);
    postNotificationWithName(key(OVKInviteToCourseDidAcceptNotificationName),
                             {{key(OVKInviteToCourseStudentInformationUserInfoKey), user}, {key(OVKInviteToCoursePinUserInfoKey), pin}});

    // Accepting turns the ad-hoc configuration on, with this student as its default. It starts from
    // the file as stored, so that a managed student's details never enter it.
    Value::Dictionary configuration = manager->storedAdHocConfiguration().value_or(Value::Dictionary{});
    configuration.insert_or_assign(key(kOVKAdHocConfigurationEnabledKey), true);
    configuration.insert_or_assign(key(kOVKAdHocConfigurationDefaultStudentInformationKey), information);
    if (!manager->setAdHocConfiguration(configuration))
        operationLog().error("%@: Failed to store the ad-hoc configuration for course %{public}@", this, courseIdentifierString());

    information.erase(key(kOVKAdHocConfigurationStudentImageDataKey));
    mStudentUser = OVKUser::makeWithDictionary(information);
}

void LRNInviteToCourseOperation::processNotificationWithName(const std::string& name, const Value::Dictionary& userInfo)
{
    if (RunLoop::isMainThread()) {
        teacherDidAnswer(name, userInfo);
        return;
    }
    rly_performBlockOnMainRunLoop([weak = weakAs<LRNInviteToCourseOperation>(), name, userInfo] {
        if (auto self = weak.lock()) self->teacherDidAnswer(name, userInfo);
    });
}

void LRNInviteToCourseOperation::teacherDidAnswer(const std::string& name, const Value::Dictionary& userInfo)
{
    const bool success = name == OVKInviteToCourseDidSucceedNotificationName;
    if (!success && name != OVKInviteToCourseDidFailNotificationName) return;
    if (!isExecuting()) return;
    // Only an answer to the student's own acceptance counts: a teacher cannot enroll the student alone.
    if (!mDidAcceptInvitation) {
        operationLog().error("%@: Ignoring %{public}@ for course %{public}@: the student has not accepted the invitation", this, name,
                             courseIdentifierString());
        return;
    }
    if (success) {
        joinCourse();
        return;
    }
    auto reason = userInfo.find(key(OVKInviteToCourseReasonUserInfoKey));
    const std::string* reasonString = reason == userInfo.end() ? nullptr : reason->second.string();
    for (const Refusal& refusal : kRefusals) {
        if (!reasonString || *reasonString != refusal.reason) continue;
        refusal.count();
        announceFailure(OVKLocalizedString(refusal.text));
        return;
    }
    // A reason this tablet does not know (a newer teacher's app, say) is a refusal all the same,
    // so that the pane stops waiting for this class; there is no text to give for it.
    operationLog().error("%@: The teacher refused course %{public}@ for a reason not known here: %{public}@", this, courseIdentifierString(),
                         reasonString ? *reasonString : std::string("none"));
    OVKUsageStatistics::logDidFailEnrollment();
    post(OVKCourseInvitationDidFailNotificationName, {{key(OVKCourseInvitationIdentifierUserInfoKey), courseIdentifierString()}});
}

void LRNInviteToCourseOperation::announceFailure(const std::string& reason)
{
    post(OVKCourseInvitationDidFailNotificationName,
         {{key(OVKCourseInvitationIdentifierUserInfoKey), courseIdentifierString()}, {key(OVKCourseInvitationLocalizedReasonUserInfoKey), reason}});
}

void LRNInviteToCourseOperation::joinCourse()
{
    const OVKCourseInvitation& invited = invitation();
    operationLog().info("%@: Joining course %{public}@", this, courseIdentifierString());
    ErrorPtr error;
    // The teacher's picture first: when it cannot be stored, no certificate is left behind.
    auto instructor = LRNInvitationEnrollment::makeInstructor(invited, &error);
    if (!instructor) {
        announceFailure(OVKLocalizedString(kNotStoredText));
        endOperationWithError(std::move(error));
        return;
    }
    auto anchors = LRNInvitationEnrollment::addAnchorCertificates(invited, [](const Certificate& certificate) {
        generalLog().error("Failed to add certificate %{public}@ to the credential store", &certificate);
    });
    auto record = LRNInvitationEnrollment::makeRecord(invited, instructor, std::move(anchors), mStudentUser);
    if (!LRNConfigurationManager::sharedManager()->upsertEnrollmentRecord(*record, &error)) {
        announceFailure(OVKLocalizedString(kNotStoredText));
        endOperationWithError(std::move(error));
        return;
    }
    OVKUsageStatistics::logDidSuccessfullyEnroll();
    post(OVKCourseInvitationDidSucceedNotificationName, {{key(OVKCourseInvitationIdentifierUserInfoKey), courseIdentifierString()}});
    endOperationWithResultObject(Value());
}

void LRNInviteToCourseOperation::cancelIfNeeded()
{
    // Only a picture this operation stored: a key the client named may be anyone's.
    if (mStoredStudentImageIdentifier)
        LRNConfigurationManager::sharedManager()->deleteUserImageDataWithIdentifier(*std::exchange(mStoredStudentImageIdentifier, std::nullopt),
                                                                                    nullptr);
    endOperationWithError(RLYErrorWithCodeAndUserInfo(kRLYCancelledErrorCode));
}

void LRNInviteToCourseOperation::operationDidFinish()
{
    LRNTaskOperation::operationDidFinish();
    post(OVKCourseInvitationsUpdatedNotificationName,
         {{key(OVKCourseInvitationIdentifiersLostUserInfoKey), Value::Array{Value(courseIdentifierString())}}});
    if (std::exchange(mHoldsConnectAssertion, false))
        LRNDaemon::sharedDaemon()->releaseConnectWithoutBeaconAssertionForInvitationSessionWithIPAddress(context()->ipAddress());
}
