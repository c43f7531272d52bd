#include "daemon/configuration/LRNJoinControlGroupOperation.h"

#include <utility>

#include "daemon/configuration/LRNConfigurationManager.h"
#include "daemon/configuration/LRNInvitationEnrollment.h"
#include "daemon/core/LRNRequestDispatchTable.h"
#include "platform/foundation/Log.h"
#include "platform/orvellakit/product/OVKConstants.h"
#include "platform/orvellakit/product/OVKCourseInvitationRequests.h"
#include "platform/orvellakit/product/OVKError.h"
#include "platform/services/Certificate.h"

namespace {

const LRNRequestDispatchRegistration<LRNJoinControlGroupOperation, OVKJoinControlGroupRequest> registration(
    {"OVKCourseInvitation", "GVFControlGroupIdentifier", "Certificate"});

const Log& operationLog()
{
    static const Log& log = Log::operation();
    return log;
}

// The student has no name to show the class's teachers.
constexpr std::int64_t kNoDisplayNameErrorCode = 104;

}  // namespace

std::shared_ptr<LRNJoinControlGroupOperation> LRNJoinControlGroupOperation::make(
    std::shared_ptr<Object> request, std::shared_ptr<const LRNTaskOperationContext> context, std::weak_ptr<LRNTaskOperationDelegate> delegate)
{
    return std::shared_ptr<LRNJoinControlGroupOperation>(
        new LRNJoinControlGroupOperation(std::move(request), std::move(context), std::move(delegate)));
}

bool LRNJoinControlGroupOperation::validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error)
{
    constexpr auto family = RequestFamily::JoinControlGroup;
    if (!validateRequestClass<OVKJoinControlGroupRequest>(request, family, error)) return false;
    const auto& invitation = static_cast<const OVKJoinControlGroupRequest&>(*request).invitation;
    if (!invitation) return invalidRequestField(family, "invitation", error);
    if (!invitation->courseIdentifier) return invalidRequestField(family, "invitation.courseIdentifier", error);
    // A name that is empty names nothing.
    if (invitation->courseName.empty()) return invalidRequestField(family, "invitation.courseName", error);
    if (invitation->instructorName.empty()) return invalidRequestField(family, "invitation.instructorName", error);
    if (invitation->anchorCertificates.empty()) return invalidRequestField(family, "invitation.anchorCertificates", error);
    return true;
}

void LRNJoinControlGroupOperation::runWithRequest(const std::shared_ptr<Object>& request)
{
    const OVKCourseInvitation& invitation = *static_cast<const OVKJoinControlGroupRequest&>(*request).invitation;
    operationLog().info("%@: Invitation received for class %{public}@", this, &invitation);
    const auto manager = LRNConfigurationManager::sharedManager();

    // The student's information is checked before anything is stored, so that a refusal leaves
    // no certificate or picture behind.
    Value::Dictionary information = manager->adHocDefaultStudentInformation().value_or(Value::Dictionary{});
    const std::string identifierKey(kOVKAdHocConfigurationStudentIdentifierKey);
    if (auto identifier = manager->adHocUserIdentifierForCourseWithIdentifier(invitation.courseIdentifier))
        information.insert_or_assign(identifierKey, std::move(*identifier));
    else
        information.erase(identifierKey);
    if (!information.contains(std::string(kOVKAdHocConfigurationStudentDisplayNameKey))) {
        endOperationWithError(OVKErrorWithCodeAndUserInfo(kNoDisplayNameErrorCode));
        return;
    }
    auto student = OVKUser::makeWithDictionary(information);

    ErrorPtr error;
    auto instructor = LRNInvitationEnrollment::makeInstructor(invitation, &error);
    if (!instructor) {
        endOperationWithError(std::move(error));
        return;
    }
    auto anchors = LRNInvitationEnrollment::addAnchorCertificates(invitation, [this](const Certificate& certificate) {
        operationLog().error("%@: Failed to add certificate %{public}@ to the credential store", this, &certificate);
    });
    auto record = LRNInvitationEnrollment::makeRecord(invitation, instructor, std::move(anchors), std::move(student));
    if (!manager->upsertEnrollmentRecord(*record, &error)) {
        endOperationWithError(std::move(error));
        return;
    }
    endOperationWithResultObject(Value());
}
