#include "daemon/configuration/LRNInvitationEnrollment.h"

#include <utility>

#include "daemon/configuration/LRNConfigurationManager.h"
#include "platform/orvellakit/product/OVKConstants.h"
#include "platform/orvellakit/product/OVKCredentialStoreUtility.h"
#include "platform/services/Certificate.h"

LRNInvitationEnrollment::PersistentIDs LRNInvitationEnrollment::addAnchorCertificates(
    const OVKCourseInvitation& invitation, const std::function<void(const Certificate&)>& didFail)
{
    PersistentIDs persistentIDs;
    const auto store = OVKCredentialStoreUtility::sharedUtility();
    for (const auto& certificate : invitation.anchorCertificates) {
        if (!certificate) continue;
        if (auto persistentID = store->addItem(*certificate, LRNConfigurationManager::kCredentialAccessGroup))
            persistentIDs.push_back(std::move(*persistentID));
        else if (didFail)
            didFail(*certificate);
    }
    return persistentIDs;
}

std::shared_ptr<OVKUser> LRNInvitationEnrollment::makeInstructor(const OVKCourseInvitation& invitation, ErrorPtr* error)
{
    Value::Dictionary teacher{
        {std::string(kOVKAdHocConfigurationStudentIdentifierKey), invitation.courseIdentifier->organizationUUID().string()},
        {std::string(kOVKAdHocConfigurationStudentDisplayNameKey), invitation.instructorName},
    };
    if (invitation.instructorImageData) {
        auto key = LRNConfigurationManager::sharedManager()->storeUserImageData(*invitation.instructorImageData, error);
        if (!key) return nullptr;
        teacher.erase(std::string(kOVKAdHocConfigurationStudentImageDataKey));
        teacher.insert_or_assign(std::string(kOVKAdHocConfigurationStudentImageIdentifierKey), std::move(*key));
    }
    return OVKUser::makeWithDictionary(teacher);
}

std::shared_ptr<LRNControlGroupEnrollmentRecord> LRNInvitationEnrollment::makeRecord(const OVKCourseInvitation& invitation,
                                                                                     const std::shared_ptr<OVKUser>& instructor,
                                                                                     PersistentIDs anchorPersistentIDs,
                                                                                     std::shared_ptr<OVKUser> student)
{
    LRNControlGroupEnrollmentRecord::InstructorsByIdentifier instructors;
    if (instructor && instructor->userIdentifier) instructors.emplace(*instructor->userIdentifier, instructor);
    return LRNControlGroupEnrollmentRecord::make(invitation.courseIdentifier, invitation.courseName, invitation.courseDescription,
                                                 std::move(instructors), std::move(anchorPersistentIDs), std::move(student), false,
                                                 false, false);
}
