#include "daemon/configuration/LRNClassMemberOperation.h"

#include <utility>

#include "daemon/configuration/LRNConfigurationManager.h"
#include "daemon/configuration/LRNUserPropertiesDidChangeNotification.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/orvellakit/product/OVKError.h"

namespace {

constexpr std::int64_t kOVKErrorManagedCourse = 5;
constexpr std::int64_t kOVKErrorNoSuchItem = 12;

const Log& operationLog()
{
    static const Log& log = Log::operation();
    return log;
}

}  // namespace

std::shared_ptr<OVKUser> LRNClassMemberOperation::memberOfRecord(const LRNControlGroupEnrollmentRecord& record,
                                                                 const std::optional<std::string>& userIdentifier)
{
    if (!userIdentifier) return nullptr;
    const std::shared_ptr<OVKUser>& student = record.groupUser();
    if (student && student->userIdentifier == userIdentifier) return student;
    const auto& teachers = record.instructorsByIdentifier();
    auto found = teachers.find(*userIdentifier);
    return found == teachers.end() ? nullptr : found->second;
}

ErrorPtr LRNClassMemberOperation::noSuchItemError(std::string itemName)
{
    return OVKErrorWithCodeAndUserInfo(kOVKErrorNoSuchItem, {{std::string(kOVKItemNameErrorKey), Value(std::move(itemName))}});
}

std::shared_ptr<LRNControlGroupEnrollmentRecord> LRNClassMemberOperation::changeableRecordCopy(
    const std::shared_ptr<const GVFControlGroupIdentifier>& courseIdentifier, ErrorPtr* error) const
{
    const bool mayChange = courseIdentifier && context() && context()->mayChangeClass(*courseIdentifier);
    auto stored = mayChange ? LRNConfigurationManager::sharedManager()->enrollmentRecordWithIdentifier(courseIdentifier) : nullptr;
    if (!stored) {
        *error = noSuchItemError(courseIdentifier ? courseIdentifier->stringValue() : "courseIdentifier.stringValue");
        return nullptr;
    }
    if (stored->isManaged()) {
        *error = OVKErrorWithCodeAndUserInfo(kOVKErrorManagedCourse);
        return nullptr;
    }
    return stored->copy();
}

bool LRNClassMemberOperation::findChangeableMemberOrEnd(const std::shared_ptr<const GVFControlGroupIdentifier>& courseIdentifier,
                                                        const std::optional<std::string>& userIdentifier,
                                                        std::shared_ptr<LRNControlGroupEnrollmentRecord>& record,
                                                        std::shared_ptr<OVKUser>& member)
{
    ErrorPtr error;
    record = changeableRecordCopy(courseIdentifier, &error);
    if (record) {
        member = memberOfRecord(*record, userIdentifier);
        if (member) return true;
        error = noSuchItemError(userIdentifier ? *userIdentifier : "request.userIdentifier");
    }
    endOperationWithError(std::move(error));
    return false;
}

bool LRNClassMemberOperation::replaceMemberImage(OVKUser& member, const Value::Data* data, Value::Dictionary& changes, ErrorPtr* error)
{
    std::optional<std::string> imageIdentifier;
    if (data) {
        imageIdentifier = LRNConfigurationManager::sharedManager()->storeUserImageData(*data, error);
        if (!imageIdentifier) return false;
    }
    changes[std::string(LRNUserPropertiesImageIdentifierKey)] = imageIdentifier ? Value(*imageIdentifier) : Value::null();
    member.imageIdentifier = std::move(imageIdentifier);
    return true;
}

bool LRNClassMemberOperation::saveRecordAndPostChanges(const LRNControlGroupEnrollmentRecord& record, const std::shared_ptr<OVKUser>& member,
                                                       Value::Dictionary changes, const std::optional<std::string>& storedImageIdentifier,
                                                       ErrorPtr* error)
{
    const std::shared_ptr<LRNConfigurationManager> manager = LRNConfigurationManager::sharedManager();
    if (!manager->upsertEnrollmentRecord(record, error)) {
        ErrorPtr removeError;
        if (storedImageIdentifier && !manager->deleteUserImageDataWithIdentifier(*storedImageIdentifier, &removeError))
            operationLog().error("%@: Failed to remove the user image with identifier %@ of a record that was not saved: %@", this,
                                 *storedImageIdentifier, removeError ? removeError->verboseDescription() : std::string());
        return false;
    }
    NotificationCenter::defaultCenter()->post(
        std::string(LRNUserPropertiesDidChangeNotificationName), shared_from_this(),
        {{std::string(LRNUserPropertiesCourseIdentifierKey), Value(std::shared_ptr<const Object>(record.groupIdentifier()))},
         {std::string(LRNUserPropertiesUserIsStudentKey), Value(member == record.groupUser())},
         {std::string(LRNUserPropertiesPropertiesByKeyKey), Value(std::move(changes))}});
    return true;
}
