/*
 * Accepts a course invitation for a student, either at once with the pin in the request or after
 * asking the user for one. The run first settles the student's information, then hands a given pin
 * straight to the daemon and ends. Without a pin it finds the invitation, queues an alert and
 * returns still executing; the alert's finish calls back and ends the operation. The student
 * information and the prompt are kept as members between those two steps, and cancelling works by
 * withdrawing the prompt.
 */
#include "daemon/configuration/LRNAcceptCourseInvitationOperation.h"

#include <utility>

#include "daemon/configuration/LRNConfigurationManager.h"
#include "daemon/core/LRNDaemon.h"
#include "daemon/core/LRNRequestDispatchTable.h"
#include "daemon/core/LRNShowUserNotificationOperation.h"
#include "daemon/core/LRNUserNotificationResultObject.h"
#include "platform/foundation/Log.h"
#include "platform/orvellakit/product/OVKConstants.h"
#include "platform/orvellakit/product/OVKCourseInvitationRequests.h"
#include "platform/orvellakit/product/OVKError.h"
#include "platform/orvellakit/product/OVKStrings.h"
#include "platform/orvellakit/task/RLYError.h"
#include "platform/orvellakit/task/RLYOperationQueue.h"
#include "platform/orvellakit/task/RLYQueue.h"
#include "platform/services/AlertService.h"

namespace {

// A static object, so the operation is tied to its request class while the program's statics are
// initialised, without a call from elsewhere.
const LRNRequestDispatchRegistration<LRNAcceptCourseInvitationOperation, OVKAcceptCourseInvitationRequest> registration(
    {"GVFControlGroupIdentifier"});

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

// Used both when there is no information at all and when it holds no name, so the sender sees the
// same error for either; the log tells them apart.
ErrorPtr missingStudentInformationError()
{
    return RLYErrorWithCodeAndUserInfo(kRLYInvalidParameterErrorCode,
                                       {{std::string(kRLYInvalidParameterErrorKey), Value("request.studentInformation")}});
}

// One of the three keys is enough, and only its presence is looked at, not its value.
bool hasName(const Value::Dictionary& information)
{
    for (std::string_view key : {kOVKAdHocConfigurationStudentDisplayNameKey, kOVKAdHocConfigurationStudentGivenNameKey,
                                 kOVKAdHocConfigurationStudentFamilyNameKey})
        if (information.contains(std::string(key))) return true;
    return false;
}

}  // namespace

std::shared_ptr<LRNAcceptCourseInvitationOperation> LRNAcceptCourseInvitationOperation::make(
    std::shared_ptr<Object> request, std::shared_ptr<const LRNTaskOperationContext> context, std::weak_ptr<LRNTaskOperationDelegate> delegate)
{
    return std::shared_ptr<LRNAcceptCourseInvitationOperation>(
        new LRNAcceptCourseInvitationOperation(std::move(request), std::move(context), std::move(delegate)));
}

// The class check must come first, since the cast after it is unchecked. The run and the prompt's
// callback repeat that cast, and compare or pass on the course identifier, on the strength of this
// validation.
bool LRNAcceptCourseInvitationOperation::validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error)
{
    constexpr auto family = RequestFamily::ProductWithTaskLayerFields;
    if (!validateRequestClass<OVKAcceptCourseInvitationRequest>(request, family, error)) return false;
    const auto& accept = static_cast<const OVKAcceptCourseInvitationRequest&>(*request);
    if (!accept.courseIdentifier) return invalidRequestField(family, "courseIdentifier", error);
    return true;
}

void LRNAcceptCourseInvitationOperation::runWithRequest(const std::shared_ptr<Object>& request)
{
    // Cancelled before the body: no alert is left behind for a request that has gone.
    if (isCancelled()) {
        endOperationWithError(RLYErrorWithCodeAndUserInfo(kRLYCancelledErrorCode));
        return;
    }
    const auto& accept = static_cast<const OVKAcceptCourseInvitationRequest&>(*request);
    std::optional<Value::Dictionary> information = accept.studentInformation;
    // The default stands in only when the request has no information. Information that was given
    // but lacks a name is not filled up from it; it fails below.
    if (!information) information = LRNConfigurationManager::sharedManager()->adHocDefaultStudentInformation();
    if (!information) {
        operationLog().error("%@: student information not provided", this);
        endOperationWithError(missingStudentInformationError());
        return;
    }
    if (!hasName(*information)) {
        operationLog().error("%@: student does not have a display name", this);
        endOperationWithError(missingStudentInformationError());
        return;
    }
    const auto daemon = LRNDaemon::sharedDaemon();
    // With a pin there is nothing to ask, so the daemon's answer ends the operation within this
    // call. The invitation is not looked up here, as its names serve only the alert.
    if (accept.pin) {
        ErrorPtr error;
        if (daemon->acceptCourseInvitationWithIdentifier(accept.courseIdentifier, *accept.pin, *information, &error)) {
            operationLog().info("%@: Accepted course invitation with provided pin code", this);
            // Success carries no data, so the result is a null value.
            endOperationWithResultObject(Value());
        } else {
            operationLog().error("%@: Failed to accept course invitation with provided pin code %{public}@", this,
                                 error ? error->verboseDescription() : std::string());
            // Moved only now, because the log line above still reads the error.
            endOperationWithError(std::move(error));
        }
        return;
    }

    std::shared_ptr<const OVKCourseInvitation> invitation;
    for (const auto& candidate : daemon->courseInvitations())
        if (candidate && candidate->courseIdentifier && candidate->courseIdentifier->isEqual(*accept.courseIdentifier)) invitation = candidate;
    if (!invitation) {
        operationLog().error("%@: Tried to accept an invitation that does not exist", this);
        // The item name in the error is the identifier's text, as there is no invitation to take a
        // course name from.
        endOperationWithError(
            OVKErrorWithCodeAndUserInfo(12, {{std::string(kOVKItemNameErrorKey), Value(accept.courseIdentifier->stringValue())}}));
        return;
    }
    // Kept in a member because this call returns before the user answers. It must be set before
    // the prompt is queued, since the callback reads it.
    mStudentInformation = std::move(*information);

    // The alert has a single text field, so the callback takes the first text value as the pin.
    // Its default button is the one that enrolls; the callback treats every other response as a
    // refusal.
    Value::Dictionary options{
        {std::string(AlertService::kHeaderKey), OVKFormat(OVKLocalizedString("Enroll in %@"), {invitation->courseName})},
        {std::string(AlertService::kMessageKey),
         OVKFormat(OVKLocalizedString("Enrolling in this class allows %@ to manage this device while you are attending class. "
                                      "Enter the pincode to enroll in this class:"),
                   {invitation->instructorName})},
        {std::string(AlertService::kTextFieldTitlesKey), Value::Array{Value(OVKLocalizedString("Pincode"))}},
        {std::string(AlertService::kDefaultButtonTitleKey), OVKLocalizedString("Enroll")},
        {std::string(AlertService::kAlternateButtonTitleKey), OVKLocalizedString("Cancel")},
        {std::string(AlertService::kTopMostKey), true},
        {std::string(AlertService::kDismissOnLockKey), false},
        {std::string(AlertService::kDontDismissOnUnlockKey), true},
    };
    mPromptOperation = std::make_shared<LRNShowUserNotificationOperation>(std::move(options), 0.0, kPinAlertFlags);
    // Registered before the prompt is queued; a prompt that finished first could otherwise go
    // unnoticed and leave this operation executing. The casts hold because the target is this
    // operation and the sender is the prompt it is registered on.
    mPromptOperation->addTarget(
        sharedAs<Object>(),
        [](Object& target, Operation& prompt, const Value&) {
            static_cast<LRNAcceptCourseInvitationOperation&>(target).promptOperationDidFinish(
                static_cast<const LRNShowUserNotificationOperation&>(prompt));
        },
        Operation::kEventDidFinish);
    generalLog().info("Prompting user for pin code to enroll in course");
    // Nothing ends the operation here: from now on that is up to promptOperationDidFinish.
    RLYOperationQueue::ovk_backgroundQueue()->addOperation(mPromptOperation);
}

// Takes the prompt's outcome through its checks in order: still executing, not cancelled, a result
// present, the default button with a pin. Only then is the daemon asked, and each way out but the
// first ends the operation.
void LRNAcceptCourseInvitationOperation::promptOperationDidFinish(const LRNShowUserNotificationOperation& prompt)
{
    // Dropped on every path, so a later cancelIfNeeded finds no prompt to withdraw.
    mPromptOperation = nullptr;
    // Cancelled meanwhile, or ended already: the answer hands nothing on.
    if (!isExecuting()) return;
    if (isCancelled()) {
        endOperationWithError(RLYErrorWithCodeAndUserInfo(kRLYCancelledErrorCode));
        return;
    }
    const auto result = prompt.resultObject().objectAs<LRNUserNotificationResultObject>();
    if (!result) {
        // The alert could not be shown or answered: there is no code to hand on.
        ErrorPtr error = prompt.error() ? prompt.error() : RLYErrorWithCodeAndUserInfo(kRLYCancelledErrorCode);
        operationLog().error("%@: The pin code prompt failed: %{public}@", this, error->verboseDescription());
        endOperationWithError(std::move(error));
        return;
    }
    // Stays none when the response has no text values, an empty list, or a first value that is not
    // a string. An empty string does count as a pin and is left for the daemon to judge.
    std::optional<std::string> pin;
    if (auto values = result->responseDictionary().find(std::string(AlertService::kTextFieldValuesKey));
        values != result->responseDictionary().end() && values->second.isArray() && !values->second.array()->empty()) {
        if (const std::string* typed = values->second.array()->front().string()) pin = *typed;
    }
    // Both conditions are needed: pressing Cancel after typing "1234" still leaves a pin in the
    // response, and must not enroll the student.
    if (result->selectedResponse() != AlertService::kResponseDefault || !pin) {
        operationLog().error("%@: User cancelled pin code prompt", this);
        endOperationWithError(RLYErrorWithCodeAndUserInfo(kRLYCancelledErrorCode));
        return;
    }
    const auto& accept = static_cast<const OVKAcceptCourseInvitationRequest&>(*request());
    ErrorPtr error;
    // Takes the same daemon call as a pin from the request, but with the student information saved
    // before the alert, so a default changed meanwhile has no effect.
    if (LRNDaemon::sharedDaemon()->acceptCourseInvitationWithIdentifier(accept.courseIdentifier, *pin, mStudentInformation, &error)) {
        generalLog().info("Successfully enrolled in course with pin the user entered");
        endOperationWithResultObject(Value());
    } else {
        generalLog().error("Failed to enroll in course with user entered pin %{public}@", error ? error->verboseDescription() : std::string());
        endOperationWithError(std::move(error));
    }
}

// Does nothing when no prompt is pending: a cancel before the run is caught by the check at its
// start.
void LRNAcceptCourseInvitationOperation::cancelIfNeeded()
{
    // Withdrawn, the alert ends its operation, whose finish ends this one with the task layer's 404.
    if (mPromptOperation) mPromptOperation->cancel();
}
