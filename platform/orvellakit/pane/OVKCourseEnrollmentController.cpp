#include "platform/orvellakit/pane/OVKCourseEnrollmentController.h"

#include <utility>

#include "platform/foundation/Log.h"
#include "platform/orvellakit/management/GVFControlGroupIdentifier.h"
#include "platform/orvellakit/pane/OVKCourseEnrollmentControllerDelegate.h"
#include "platform/orvellakit/pane/OVKStudentDaemonProxy.h"
#include "platform/orvellakit/product/OVKConstants.h"
#include "platform/orvellakit/product/OVKCourse.h"
#include "platform/orvellakit/product/OVKCourseInvitation.h"
#include "platform/orvellakit/product/OVKCourseRequests.h"
#include "platform/orvellakit/product/OVKCourseInvitationRequests.h"
#include "platform/orvellakit/task/RLYTaskClientOperation.h"

std::shared_ptr<OVKCourseEnrollmentController> OVKCourseEnrollmentController::make(
    const std::shared_ptr<OVKStudentDaemonProxy>& proxy, const std::shared_ptr<OVKCourseEnrollmentControllerDelegate>& delegate)
{
    auto controller = std::shared_ptr<OVKCourseEnrollmentController>(new OVKCourseEnrollmentController());
    controller->mProxy = proxy;
    controller->mDelegate = delegate;
    if (proxy) {
        proxy->addObserver(controller);
        if (proxy->isConnected()) controller->daemonProxyDidConnect(*proxy);
    }
    return controller;
}

OVKCourseEnrollmentController::~OVKCourseEnrollmentController()
{
    // The daemon ends both with a cancel; the browse it counted is given back.
    if (mBrowseOperation) mBrowseOperation->cancel();
    if (mSubscriptionOperation) mSubscriptionOperation->cancel();
}

std::shared_ptr<OVKCourse> OVKCourseEnrollmentController::courseWithIdentifier(std::string_view identifier) const
{
    for (const auto& course : mCourses)
        if (course->courseIdentifier && course->courseIdentifier->stringValue() == identifier) return course;
    return nullptr;
}

std::shared_ptr<const OVKCourseInvitation> OVKCourseEnrollmentController::invitationWithCourseIdentifier(const GVFControlGroupIdentifier& identifier) const
{
    for (const auto& invitation : mInvitations)
        if (invitation->courseIdentifier && invitation->courseIdentifier->isEqual(identifier)) return invitation;
    return nullptr;
}

void OVKCourseEnrollmentController::daemonProxyDidConnect(OVKStudentDaemonProxy&)
{
    // What ran on an earlier session ended with it.
    startBrowsing();
    startSubscription();
    fetchCourses();
    fetchInvitations();
    fetchActiveCourses();
}

void OVKCourseEnrollmentController::didReceiveNotification(OVKStudentDaemonProxy&, const std::string& name, const Value::Dictionary&)
{
    if (name == kConfigurationDidChangeNotificationName) fetchCourses();
}

void OVKCourseEnrollmentController::send(std::shared_ptr<Object> request, std::uint64_t& sequence,
                                         void (OVKCourseEnrollmentController::*finished)(RLYTaskClientOperation& operation))
{
    const auto proxy = mProxy.lock();
    if (!proxy) return;
    const std::uint64_t issued = ++sequence;
    auto operation = proxy->enqueuedOperationForRequest(std::move(request));
    operation->addTarget(
        sharedAs<Object>(),
        [issued, &sequence, finished](Object& target, Operation& ended, const Value&) {
            auto& self = static_cast<OVKCourseEnrollmentController&>(target);
            if (issued != sequence) return;
            (self.*finished)(static_cast<RLYTaskClientOperation&>(ended));
        },
        Operation::kEventDidFinish);
}

void OVKCourseEnrollmentController::fetchCourses()
{
    send(std::make_shared<OVKFetchCoursesRequest>(), mCoursesSequence, &OVKCourseEnrollmentController::coursesDidArrive);
}

void OVKCourseEnrollmentController::fetchInvitations()
{
    send(std::make_shared<OVKFetchCourseInvitationsRequest>(), mInvitationsSequence, &OVKCourseEnrollmentController::invitationsDidArrive);
}

void OVKCourseEnrollmentController::fetchActiveCourses()
{
    send(std::make_shared<OVKFetchActiveStudentCourseIdentifiersRequest>(), mActiveCoursesSequence,
         &OVKCourseEnrollmentController::activeCoursesDidArrive);
}

namespace {

// The result of a fetch, or none with the failure logged.
template <class Result>
std::shared_ptr<const Result> fetchedResult(const Object& controller, RLYTaskClientOperation& operation, std::string_view what)
{
    auto result = operation.resultObject().objectAs<Result>();
    if (!result) Log::general().error("%@: Failed to fetch %{public}@: %@", &controller, std::string(what), operation.error().get());
    return result;
}

}  // namespace

void OVKCourseEnrollmentController::coursesDidArrive(RLYTaskClientOperation& operation)
{
    const auto result = fetchedResult<OVKFetchCoursesResultObject>(*this, operation, "courses");
    if (!result) return;
    mCourses = result->courses;
    std::erase(mCourses, nullptr);
    if (const auto owner = delegate()) owner->enrollmentControllerDidUpdateCourses(*this);
}

void OVKCourseEnrollmentController::invitationsDidArrive(RLYTaskClientOperation& operation)
{
    const auto result = fetchedResult<OVKFetchCourseInvitationsResultObject>(*this, operation, "course invitations");
    if (!result) return;
    mInvitations = result->courseInvitations;
    std::erase(mInvitations, nullptr);
    if (const auto owner = delegate()) owner->enrollmentControllerDidUpdateInvitations(*this);
}

void OVKCourseEnrollmentController::activeCoursesDidArrive(RLYTaskClientOperation& operation)
{
    const auto result = fetchedResult<OVKFetchActiveStudentCourseIdentifiersResultObject>(*this, operation, "active courses");
    if (!result) return;
    mActiveCourseIdentifiers = result->activeCourseIdentifiers;
    std::erase(mActiveCourseIdentifiers, nullptr);
    if (const auto owner = delegate()) owner->enrollmentControllerDidUpdateActiveCourses(*this);
}

void OVKCourseEnrollmentController::startBrowsing()
{
    const auto proxy = mProxy.lock();
    if (!proxy) return;
    if (mBrowseOperation) mBrowseOperation->cancel();
    mBrowseOperation = proxy->enqueuedOperationForRequest(std::make_shared<OVKBrowseForCourseInvitationsRequest>());
    std::weak_ptr<OVKCourseEnrollmentController> weakSelf = weakAs<OVKCourseEnrollmentController>();
    mBrowseOperation->setNotificationHandler([weakSelf](RLYTaskClientOperation&, const std::string& name, const Value::Dictionary& userInfo) {
        if (const auto self = weakSelf.lock()) self->browseDidNotify(name, userInfo);
    });
}

void OVKCourseEnrollmentController::startSubscription()
{
    const auto proxy = mProxy.lock();
    if (!proxy) return;
    if (mSubscriptionOperation) mSubscriptionOperation->cancel();
    mSubscriptionOperation = proxy->enqueuedOperationForRequest(std::make_shared<OVKActiveStudentCoursesSubscriptionRequest>());
    std::weak_ptr<OVKCourseEnrollmentController> weakSelf = weakAs<OVKCourseEnrollmentController>();
    mSubscriptionOperation->setNotificationHandler([weakSelf](RLYTaskClientOperation&, const std::string& name, const Value::Dictionary&) {
        const auto self = weakSelf.lock();
        if (self && name == OVKActiveStudentCoursesDidChangeNotificationName) self->fetchActiveCourses();
    });
}

void OVKCourseEnrollmentController::browseDidNotify(const std::string& name, const Value::Dictionary& userInfo)
{
    if (name == OVKCourseInvitationsUpdatedNotificationName) {
        fetchInvitations();
    } else if (name == OVKCourseInvitationDidSucceedNotificationName) {
        // The teacher took the student in: the invitation goes and a class comes.
        fetchInvitations();
        fetchCourses();
    } else if (name == OVKCourseInvitationDidFailNotificationName) {
        const auto text = [&](std::string_view key) {
            const auto found = userInfo.find(key);
            return found != userInfo.end() && found->second.isString() ? *found->second.string() : std::string();
        };
        const std::string identifier = text(OVKCourseInvitationIdentifierUserInfoKey);
        if (identifier.empty()) return;
        if (const auto owner = delegate()) owner->invitationWithIdentifierDidFail(*this, identifier, text(OVKCourseInvitationLocalizedReasonUserInfoKey));
    }
}
