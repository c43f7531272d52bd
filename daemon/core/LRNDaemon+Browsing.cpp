// The daemon's side of class-session browsing: the browse policy, the browser's delegate calls,
// the invitation-browsing reference count, the assertion counters and the usage metrics.

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "daemon/configuration/FileManagerAdditions.h"
#include "daemon/core/LRNDaemon.h"
#include "daemon/core/LRNDevice.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/orvellakit/product/OVKConstants.h"
#include "platform/orvellakit/product/OVKError.h"
#include "platform/orvellakit/product/OVKUsageStatistics.h"
#include "platform/orvellakit/task/RLYQueue.h"
#include "platform/orvellakit/task/RLYTaskSession.h"
#include "platform/services/NotifyService.h"
#include "platform/services/UserManager.h"

namespace {

// Posted after every update of the browse policy: whether the device takes teachers' requests in
// the background (a shared device, or managed operation) or not.
constexpr std::string_view kReceivesInBackgroundName = "com.quillon.orvella.recvbg.enabled";
constexpr std::string_view kDoesNotReceiveInBackgroundName = "com.quillon.orvella.recvbg.disabled";
// The product-domain code of a session whose class session the browser removed.
constexpr std::int64_t kClassSessionRemovedErrorCode = 6;
constexpr std::string_view kRecalculateUsageMetricsPerform = "_recalculateUsageMetrics";
constexpr double kUsageMetricsDelay = 0.5;

const Log& browsingLog()
{
    static const Log& log = Log::general();
    return log;
}

std::string errorText(const ErrorPtr& error)
{
    return error ? error->verboseDescription() : std::string("no error");
}

}  // namespace

void LRNDaemon::updateSessionBrowser()
{
    if (!RunLoop::isMainThread()) {
        RunLoop::main().execute([weak = weakAs<LRNDaemon>()] {
            if (auto self = weak.lock()) self->updateSessionBrowser();
        });
        return;
    }
    Value::Array recordValues;
    for (const auto& record : mConfigurationManager->groupEnrollmentRecords()) recordValues.emplace_back(record->dictionaryValue());
    browsingLog().info("Student configuration did change: %@", Value(std::move(recordValues)));

    const bool hasIdentities = mConfigurationManager->hasIdentities();
    const bool instructorOnEDU = mConfigurationManager->isInstructorOnEDU();
    std::shared_ptr<LRNDevice> device = LRNDevice::currentDevice();
    const bool supervised = device->isSupervised();
    const std::uint64_t type = mConfigurationManager->configurationType();
    std::set<UUID> organizations = mConfigurationManager->organizationUUIDs();
    const bool configured = (supervised && !organizations.empty()) || (type & OVKConfigurationTypeAdHoc);
    const bool invitationsOnly = mCourseInvitationBrowseReferenceCount > 0 && type == 0;

    const std::optional<std::string>& baseIdentifier = mConfigurationManager->adHocBaseUserIdentifier();
    if (baseIdentifier)
        mServer->setUserInfo(Value::Dictionary{{std::string(OVKTaskServerBaseStudentIdentifierUserInfoKey), Value(*baseIdentifier)}});
    else
        mServer->setUserInfo(std::nullopt);
    mInvitationSessionManager->setAdHocBaseUserIdentifier(baseIdentifier);

    if (instructorOnEDU || !((configured || invitationsOnly) && hasIdentities)) {
        ErrorPtr error;
        // A file that is not there is what a device that was not browsing has (every start of
        // one that does not browse): nothing was left to remove.
        if (!FileManagerAdditions::removeLearnerdIsConnectedKeepAliveFile(&error) && !(error && error->is(AtomicFile::kErrorDomain, ENOENT)))
            browsingLog().error("Could not remove the learnerd isConnected keepalive file: %{public}@", errorText(error));
        if (!supervised) browsingLog().error("learnerd is unconfigured because the device is unsupervised");
        if (organizations.empty()) browsingLog().error("learnerd is unconfigured because there are no organizations");
        if (!hasIdentities) browsingLog().error("learnerd is unconfigured because it can't find it's identitities in the credential store");
        if (instructorOnEDU) browsingLog().error("Leader identity configured on a shared device");
        mSessionBrowser->stopBrowsing();
        mSessionBrowser->setOrganizationUUIDs({});
        mSessionBrowser->setEnrolledControlGroupIdentifiers({});
    } else {
        browsingLog().info("Starting session browser");
        ErrorPtr error;
        if (!FileManagerAdditions::createLearnerdIsConnectedKeepAliveFile(&error))
            browsingLog().error("Could not create the learnerd isConnected keepalive file: %{public}@", errorText(error));
        mSessionBrowser->setOrganizationUUIDs(std::move(organizations));
        const auto enrolled = mConfigurationManager->enrolledControlGroupIdentifiers();
        mSessionBrowser->setEnrolledControlGroupIdentifiers({enrolled.begin(), enrolled.end()});
        std::shared_ptr<UserManager> users = UserManager::sharedManager();
        // A shared device at its login screen may join any class of its organizations.
        mSessionBrowser->setAllowUnenrolledSessions(users && users->isMultiUser() && users->currentUserIsLoginUser());
        mSessionBrowser->setAllowInvitationSessions(mCourseInvitationBrowseReferenceCount > 0);
        mSessionBrowser->startBrowsing();
    }

    const bool background = device->isEphemeralMultiUser() || (type & OVKConfigurationTypeManaged);
    if (std::shared_ptr<NotifyService> notify = NotifyService::sharedService())
        notify->post(background ? kReceivesInBackgroundName : kDoesNotReceiveInBackgroundName);
}

void LRNDaemon::startBrowsingForCourseInvitations()
{
    ++mCourseInvitationBrowseReferenceCount;
    updateSessionBrowser();
    browsingLog().info("INCREMENT invitation browser reference count: %lu", mCourseInvitationBrowseReferenceCount);
}

std::vector<std::shared_ptr<const OVKCourseInvitation>> LRNDaemon::courseInvitations() const
{
    return mInvitationSessionManager->courseInvitations();
}

bool LRNDaemon::acceptCourseInvitationWithIdentifier(const std::shared_ptr<const GVFControlGroupIdentifier>& courseIdentifier,
                                                     const std::string& pin, const Value::Dictionary& studentInformation, ErrorPtr* error)
{
    return mInvitationSessionManager->acceptCourseInvitationWithIdentifier(courseIdentifier, pin, studentInformation, error);
}

void LRNDaemon::stopBrowsingForCourseInvitations()
{
    // One stop too many would leave the count at its maximum, browsing for invitations for good.
    if (mCourseInvitationBrowseReferenceCount == 0) {
        browsingLog().error("Stopping an invitation browser that was not started; the count stays at 0");
        return;
    }
    --mCourseInvitationBrowseReferenceCount;
    updateSessionBrowser();
    browsingLog().info("DECREMENT invitation browser reference count: %lu", mCourseInvitationBrowseReferenceCount);
}

void LRNDaemon::acquireDaemonActivityAssertion()
{
    RLYAssertIsQueue(RLYGetRelayonQueue());
    ++mDaemonActivityAssertionCount;
}

void LRNDaemon::releaseDaemonActivityAssertion()
{
    RLYAssertIsQueue(RLYGetRelayonQueue());
    // One release too many would leave the count at its maximum, joining idle sessions for good.
    if (mDaemonActivityAssertionCount == 0) {
        browsingLog().error("Releasing a daemon activity assertion that is not held; the count stays at 0");
        return;
    }
    --mDaemonActivityAssertionCount;
}

void LRNDaemon::acquireConnectWithoutBeaconAssertionForSessionIdentifier(const SessionIdentifierPtr& identifier)
{
    RLYAssertIsQueue(RLYGetRelayonQueue());
    mSessionBrowser->acquireConnectWithoutBeaconAssertionForSessionIdentifier(identifier);
}

void LRNDaemon::releaseConnectWithoutBeaconAssertionForSessionIdentifier(const SessionIdentifierPtr& identifier)
{
    RLYAssertIsQueue(RLYGetRelayonQueue());
    mSessionBrowser->releaseConnectWithoutBeaconAssertionForSessionIdentifier(identifier);
}

void LRNDaemon::acquireConnectWithoutBeaconAssertionForInvitationSessionWithIPAddress(const std::string& address)
{
    RLYAssertIsQueue(RLYGetRelayonQueue());
    mSessionBrowser->acquireConnectWithoutBeaconAssertionForInvitationSessionWithIPAddress(address);
}

void LRNDaemon::releaseConnectWithoutBeaconAssertionForInvitationSessionWithIPAddress(const std::string& address)
{
    RLYAssertIsQueue(RLYGetRelayonQueue());
    mSessionBrowser->releaseConnectWithoutBeaconAssertionForInvitationSessionWithIPAddress(address);
}

void LRNDaemon::recalculateUsageMetrics()
{
    // A burst of changes is counted once, 0.5 s after the last of them.
    RunLoop::main().cancelPerforms(this, kRecalculateUsageMetricsPerform);
    RunLoop::main().performAfterDelay(sharedAs<LRNDaemon>(), std::string(kRecalculateUsageMetricsPerform), Value(), kUsageMetricsDelay,
                                      [](const std::shared_ptr<Object>& target, const Value&) {
                                          std::static_pointer_cast<LRNDaemon>(target)->_recalculateUsageMetrics();
                                      });
}

void LRNDaemon::_recalculateUsageMetrics()
{
    OVKUsageStatistics::resetConfigurationCounts();
    OVKUsageStatistics::logCourseCount(mConfigurationManager->visibleGroupEnrollmentRecords().size());
    OVKUsageStatistics::logWillAutomaticallyJoinCourses(mConfigurationManager->allowTeacherAssistanceAutomatically());
}

// MARK: - Browser delegate

std::shared_ptr<const Identity> LRNDaemon::clientIdentityForGroup(OVKClassSessionBrowser&, const GVFControlGroupIdentifier& group)
{
    return mConfigurationManager->clientIdentityForGroupIdentifier(GVFControlGroupIdentifier::make(group.organizationUUID(), group.groupID()));
}

std::vector<std::shared_ptr<const Certificate>> LRNDaemon::trustedAnchorCertificatesForGroup(OVKClassSessionBrowser&,
                                                                                            const GVFControlGroupIdentifier& group)
{
    return mConfigurationManager->trustedAnchorCertificatesForGroupIdentifier(
        GVFControlGroupIdentifier::make(group.organizationUUID(), group.groupID()));
}

void LRNDaemon::classSessionDidBecomeConnectable(OVKClassSessionBrowser& browser, const SessionIdentifierPtr& identifier,
                                                 std::uint64_t flags)
{
    if (!identifier) return;
    browsingLog().info("Class session became connectable %{public}@", identifier->stringValue());
    if ((flags & OVKClassSessionBrowser::kClassSessionFlagIdle) && mDaemonActivityAssertionCount == 0) {
        browsingLog().info("Not connecting to %{public}@ because it is idle and the daemon is not active", identifier->stringValue());
        return;
    }
    browser.connectToClassSessionWithIdentifier(identifier);
}

void LRNDaemon::classSessionDidBecomeNotConnectable(OVKClassSessionBrowser&, const SessionIdentifierPtr& identifier, std::uint64_t)
{
    if (identifier) browsingLog().info("Class session became NOT connectable %{public}@", identifier->stringValue());
}

void LRNDaemon::didFindClassSession(OVKClassSessionBrowser&, const SessionIdentifierPtr& identifier,
                                    const std::shared_ptr<RLYTransport>& transport)
{
    if (!identifier || !transport) return;
    browsingLog().info("Found class session %{public}@. Transport: %{public}@", identifier->stringValue(), transport);
    mServer->connectWithClientTransport(transport);
    // The session starts on a later turn, once the teacher's handshake arrives: recorded in time.
    mSessionIdentifiersByTransport.set(transport, identifier);
}

void LRNDaemon::didRemoveClassSession(OVKClassSessionBrowser&, const SessionIdentifierPtr& identifier)
{
    if (!identifier) return;
    for (const auto& session : mServer->clientSessions()) {
        SessionIdentifierPtr recorded = sessionIdentifierForSession(*session);
        if (recorded && recorded->isEqual(*identifier)) session->invalidateWithError(OVKErrorWithCodeAndUserInfo(kClassSessionRemovedErrorCode));
    }
}

void LRNDaemon::didFailWithError(OVKClassSessionBrowser&, const ErrorPtr& error)
{
    browsingLog().error("Class session browser failed with error %{public}@", errorText(error));
}
