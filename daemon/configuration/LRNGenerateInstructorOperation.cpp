#include "daemon/configuration/LRNGenerateInstructorOperation.h"

#include <utility>

#include "daemon/configuration/LRNConfigurationManager.h"
#include "daemon/configuration/OVKUserStudentAdditions.h"
#include "daemon/core/RLYTaskSessionStudentAdditions.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/orvellakit/product/OVKInstructor.h"
#include "platform/orvellakit/task/RLYError.h"

namespace {

const Log& operationLog()
{
    static const Log& log = Log::operation();
    return log;
}

}  // namespace

LRNGenerateInstructorOperation::LRNGenerateInstructorOperation(std::shared_ptr<const OVKUser> instructorUser,
                                                               std::shared_ptr<RLYTaskSession> session,
                                                               std::shared_ptr<const GVFControlSessionIdentifier> sessionIdentifier)
    : mInstructorUser(std::move(instructorUser)), mSession(std::move(session)), mSessionIdentifier(std::move(sessionIdentifier))
{
}

void LRNGenerateInstructorOperation::main()
{
    RunLoop::main().execute([self = sharedAs<LRNGenerateInstructorOperation>()] { self->makeInstructor(); });
}

void LRNGenerateInstructorOperation::makeInstructor()
{
    if (isFinished()) return;
    const std::optional<std::string> claimed = mSession ? lrn_sessionIdentifierString(*mSession) : std::nullopt;
    if (!mSessionIdentifier) {
        endOperationWithError(lrn_invalidSessionIdentifierError(claimed));
        return;
    }
    std::shared_ptr<const LRNControlGroupEnrollmentRecord> record =
        LRNConfigurationManager::sharedManager()->enrollmentRecordWithIdentifier(mSessionIdentifier->groupIdentifier());
    if (!record) {
        endOperationWithError(lrn_invalidSessionIdentifierError(mSessionIdentifier->stringValue()));
        return;
    }
    auto instructor = std::make_shared<OVKInstructor>();
    instructor->sessionIdentifier = mSessionIdentifier;
    if (mInstructorUser) {
        instructor->userIdentifier = mInstructorUser->userIdentifier;
        instructor->displayName = mInstructorUser->displayName;
    }
    instructor->courseName = record->groupName();
    const auto finish = [self = sharedAs<LRNGenerateInstructorOperation>(), instructor](std::optional<Value::Data> data, ErrorPtr error) {
        if (self->isCancelled()) {
            self->endOperationWithError(RLYErrorWithCodeAndUserInfo(kRLYCancelledErrorCode));
            return;
        }
        if (error) {
            operationLog().error("%@: Failed to fetch image data for instructor with identifier %{public}@. Error: %{public}@", self.get(),
                                 self->mInstructorUser->userIdentifier.value_or(""), error->verboseDescription());
        } else {
            instructor->imageData = std::move(data);
        }
        self->endOperationWithResultObject(Value(std::shared_ptr<const Object>(instructor)));
    };
    if (mInstructorUser)
        lrn_fetchImageData(*mInstructorUser, finish);
    else
        finish(std::nullopt, nullptr);
}
