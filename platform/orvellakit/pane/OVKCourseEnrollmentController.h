#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/orvellakit/pane/OVKStudentDaemonProxyObserver.h"

class GVFControlGroupIdentifier;
class OVKCourse;
class OVKCourseEnrollmentControllerDelegate;
class OVKCourseInvitation;
class OVKStudentDaemonProxy;
class Operation;
class RLYTaskClientOperation;

// Keeps the student's classes, the classes a teacher is connected to now, and the invitations
// found nearby, through the daemon proxy. At each connection it fetches all three, holds one
// browse for invitations open (the daemon browses while it runs, and sends its invitation notices
// on it) and subscribes to changes of the active classes; the classes are fetched again on
// "com.quillon.learnerd.configuration.didchange", the invitations on each notice of the browse.
// Only the answer to the latest fetch of each list is taken, so answers that cross keep the
// newest state. The browse and the subscription are cancelled when the controller goes, so that
// the daemon stops browsing for it. Main thread only; the proxy and the delegate are held weakly.
class OVKCourseEnrollmentController final : public Object, public OVKStudentDaemonProxyObserver {
public:
    static constexpr std::string_view kConfigurationDidChangeNotificationName = "com.quillon.learnerd.configuration.didchange";

    static std::shared_ptr<OVKCourseEnrollmentController> make(const std::shared_ptr<OVKStudentDaemonProxy>& proxy,
                                                               const std::shared_ptr<OVKCourseEnrollmentControllerDelegate>& delegate);
    ~OVKCourseEnrollmentController() override;
    std::string_view className() const override { return "OVKCourseEnrollmentController"; }

    const std::vector<std::shared_ptr<OVKCourse>>& courses() const { return mCourses; }
    const std::vector<std::shared_ptr<const OVKCourseInvitation>>& courseInvitations() const { return mInvitations; }
    const std::vector<std::shared_ptr<const GVFControlGroupIdentifier>>& activeCourseIdentifiers() const { return mActiveCourseIdentifiers; }
    // By the identifier's string form.
    std::shared_ptr<OVKCourse> courseWithIdentifier(std::string_view identifier) const;
    std::shared_ptr<const OVKCourseInvitation> invitationWithCourseIdentifier(const GVFControlGroupIdentifier& identifier) const;

    void daemonProxyDidConnect(OVKStudentDaemonProxy& proxy) override;
    void didReceiveNotification(OVKStudentDaemonProxy& proxy, const std::string& name, const Value::Dictionary& userInfo) override;

private:
    OVKCourseEnrollmentController() = default;

    void fetchCourses();
    void fetchInvitations();
    void fetchActiveCourses();
    void startBrowsing();
    void startSubscription();
    void browseDidNotify(const std::string& name, const Value::Dictionary& userInfo);
    // Sends `request`; `finished` runs with the operation unless a newer request of the same
    // sequence was sent meanwhile.
    void send(std::shared_ptr<Object> request, std::uint64_t& sequence,
              void (OVKCourseEnrollmentController::*finished)(RLYTaskClientOperation& operation));
    void coursesDidArrive(RLYTaskClientOperation& operation);
    void invitationsDidArrive(RLYTaskClientOperation& operation);
    void activeCoursesDidArrive(RLYTaskClientOperation& operation);
    std::shared_ptr<OVKCourseEnrollmentControllerDelegate> delegate() const { return mDelegate.lock(); }

    std::weak_ptr<OVKStudentDaemonProxy> mProxy;
    std::weak_ptr<OVKCourseEnrollmentControllerDelegate> mDelegate;
    std::vector<std::shared_ptr<OVKCourse>> mCourses;
    std::vector<std::shared_ptr<const OVKCourseInvitation>> mInvitations;
    std::vector<std::shared_ptr<const GVFControlGroupIdentifier>> mActiveCourseIdentifiers;
    std::shared_ptr<RLYTaskClientOperation> mBrowseOperation;
    std::shared_ptr<RLYTaskClientOperation> mSubscriptionOperation;
    std::uint64_t mCoursesSequence = 0;
    std::uint64_t mInvitationsSequence = 0;
    std::uint64_t mActiveCoursesSequence = 0;
};
