#include "daemon/configuration/LRNSetCoursePropertiesOperation.h"

#include <string>
#include <utility>

#include "daemon/configuration/LRNConfigurationManager.h"
#include "daemon/configuration/LRNFetchCoursePermissionsOperation.h"
#include "daemon/core/LRNRequestDispatchTable.h"
#include "platform/foundation/Log.h"
#include "platform/orvellakit/product/OVKCourseRequests.h"
#include "platform/orvellakit/product/OVKCredentialStoreUtility.h"
#include "platform/orvellakit/product/OVKError.h"
#include "platform/orvellakit/task/RLYError.h"
#include "platform/services/Certificate.h"

namespace {

const LRNRequestDispatchRegistration<LRNSetCoursePropertiesOperation, OVKSetCoursePropertiesRequest> registration{
    GVFControlGroupIdentifier::kClassName};

constexpr std::int64_t kOVKErrorManagedCourse = 5;
constexpr std::int64_t kOVKErrorCertificateNotAdded = 20;

const Log& operationLog()
{
    static const Log& log = Log::operation();
    return log;
}

// The key paths of these two fields are the bare field names.
bool invalidField(std::string_view keyPath, ErrorPtr* error)
{
    if (error)
        *error = RLYErrorWithCodeAndUserInfo(kRLYInvalidParameterErrorCode,
                                             {{std::string(kRLYInvalidParameterErrorKey), Value(std::string(keyPath))}});
    return false;
}

}  // namespace

std::shared_ptr<LRNSetCoursePropertiesOperation> LRNSetCoursePropertiesOperation::make(
    std::shared_ptr<Object> request, std::shared_ptr<const LRNTaskOperationContext> context, std::weak_ptr<LRNTaskOperationDelegate> delegate)
{
    return std::shared_ptr<LRNSetCoursePropertiesOperation>(
        new LRNSetCoursePropertiesOperation(std::move(request), std::move(context), std::move(delegate)));
}

bool LRNSetCoursePropertiesOperation::validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error)
{
    constexpr RequestFamily family = RequestFamily::ProductWithTaskLayerFields;
    if (!validateRequestClass<OVKSetCoursePropertiesRequest>(request, family, error)) return false;
    const auto& set = static_cast<const OVKSetCoursePropertiesRequest&>(*request);
    if (!set.courseIdentifier) return invalidRequestField(family, "courseIdentifier", error);
    if (set.courseName && set.courseName->empty()) return invalidField("courseName", error);
    if (set.anchorCertificates && set.anchorCertificates->empty()) return invalidField("certificates", error);
    // A description is a text or the null value that clears it.
    if (set.courseDescription && !set.courseDescription->isString() && !set.courseDescription->isNull())
        return invalidRequestField(family, "courseDescription", error);
    return true;
}

void LRNSetCoursePropertiesOperation::runWithRequest(const std::shared_ptr<Object>& request)
{
    const auto& set = static_cast<const OVKSetCoursePropertiesRequest&>(*request);
    const std::shared_ptr<LRNConfigurationManager> manager = LRNConfigurationManager::sharedManager();

    // A teacher edits its own class only: any other would let it, say, put its certificate among
    // another class's teachers.
    const bool mayChange = context() && context()->mayChangeClass(*set.courseIdentifier);
    const auto stored = mayChange ? manager->enrollmentRecordWithIdentifier(set.courseIdentifier) : nullptr;
    if (!stored) {
        endOperationWithError(LRNFetchCoursePermissionsOperation::unknownCourseError(set.courseIdentifier));
        return;
    }
    if (stored->isManaged()) {
        endOperationWithError(OVKErrorWithCodeAndUserInfo(kOVKErrorManagedCourse));
        return;
    }
    const std::shared_ptr<LRNControlGroupEnrollmentRecord> record = stored->copy();

    bool changed = false;
    if (set.courseName && set.courseName != record->groupName()) {
        record->setGroupName(set.courseName);
        changed = true;
    }
    if (set.courseDescription) {
        const std::string* text = set.courseDescription->string();
        record->setGroupDescription(text ? std::optional<std::string>(*text) : std::nullopt);
        changed = true;
    }
    if (!set.anchorCertificates && !changed) {
        endOperationWithResultObject(Value());
        return;
    }

    std::optional<LRNControlGroupEnrollmentRecord::PersistentIDs> replaced;
    if (set.anchorCertificates) {
        const std::shared_ptr<OVKCredentialStoreUtility> utility = OVKCredentialStoreUtility::sharedUtility();
        LRNControlGroupEnrollmentRecord::PersistentIDs added;
        for (const Value::Data& data : *set.anchorCertificates) {
            std::shared_ptr<const Certificate> certificate = Certificate::fromDER(data, nullptr);
            if (!certificate) operationLog().error("%@: Failed to initialize certificate %{public}@ from data", this, Value(data));
            std::optional<Value::Data> persistentID =
                certificate ? utility->addItem(*certificate, LRNConfigurationManager::kCredentialAccessGroup) : std::nullopt;
            if (!persistentID) {
                operationLog().error("%@: Failed to add certificate %{public}@ to the credential store", this,
                                     certificate ? certificate->description() : std::string("(none)"));
                endOperationWithError(OVKErrorWithCodeAndUserInfo(kOVKErrorCertificateNotAdded));
                return;
            }
            added.push_back(std::move(*persistentID));
        }
        replaced = record->trustedAnchorCertificatePersistentIDs();
        record->setTrustedAnchorCertificatePersistentIDs(std::move(added));
    }

    ErrorPtr error;
    if (!manager->upsertEnrollmentRecord(*record, &error)) {
        endOperationWithError(std::move(error));
        return;
    }
    if (replaced) manager->removeUnusedAnchorCertificatesWithPersistentIDs(*replaced);
    endOperationWithResultObject(Value());
}
