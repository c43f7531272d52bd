#include "platform/orvellakit/product/OVKClassSessionBrowser.h"

#include <utility>

#include "platform/foundation/Log.h"
#include "platform/orvellakit/task/RLYTransport.h"

void OVKInvitationSessionBrowserDelegate::didFindInvitationSessionWithIPAddress(OVKClassSessionBrowser&, const std::string&,
                                                                                const std::shared_ptr<RLYTransport>& transport)
{
    // Nobody serves it.
    if (transport) transport->invalidate();
}

namespace {

const Log& browserLog()
{
    static const Log& log = Log::general();
    return log;
}

// Counts one more for `key`.
void acquire(std::map<std::string, std::size_t>& counts, const std::string& key)
{
    ++counts[key];
}

// Counts one less for `key`; false, and nothing changes, when it holds none.
bool release(std::map<std::string, std::size_t>& counts, const std::string& key)
{
    auto it = counts.find(key);
    if (it == counts.end()) return false;
    if (--it->second == 0) counts.erase(it);
    return true;
}

}  // namespace

std::shared_ptr<OVKClassSessionBrowser> OVKClassSessionBrowser::make()
{
    return std::shared_ptr<OVKClassSessionBrowser>(new OVKClassSessionBrowser());
}

OVKClassSessionBrowser::~OVKClassSessionBrowser() = default;

void OVKClassSessionBrowser::setOrganizationUUIDs(std::set<UUID> organizationUUIDs)
{
    mOrganizationUUIDs = std::move(organizationUUIDs);
}

void OVKClassSessionBrowser::setEnrolledControlGroupIdentifiers(const std::vector<GroupIdentifierPtr>& groupIdentifiers)
{
    std::set<std::string> groups;
    for (const auto& group : groupIdentifiers)
        if (group) groups.insert(group->stringValue());
    mEnrolledGroups = std::move(groups);
}

void OVKClassSessionBrowser::setAllowUnenrolledSessions(bool allow)
{
    mAllowUnenrolledSessions = allow;
}

void OVKClassSessionBrowser::setAllowInvitationSessions(bool allow)
{
    mAllowInvitationSessions = allow;
}

void OVKClassSessionBrowser::startBrowsing()
{
    mBrowsing = true;
}

void OVKClassSessionBrowser::stopBrowsing()
{
    mBrowsing = false;
}

void OVKClassSessionBrowser::connectToClassSessionWithIdentifier(const SessionIdentifierPtr& identifier)
{
    if (!identifier) return;
    browserLog().info("%@: No class session %{public}@ to connect to", this, identifier->stringValue());
}

void OVKClassSessionBrowser::classSessionInvalidated(const SessionIdentifierPtr&) {}

void OVKClassSessionBrowser::lostConnectionToClassSession(const SessionIdentifierPtr&) {}

void OVKClassSessionBrowser::acquireConnectWithoutBeaconAssertionForSessionIdentifier(const SessionIdentifierPtr& identifier)
{
    if (identifier) acquire(mSessionAssertions, identifier->stringValue());
}

void OVKClassSessionBrowser::releaseConnectWithoutBeaconAssertionForSessionIdentifier(const SessionIdentifierPtr& identifier)
{
    if (identifier && !release(mSessionAssertions, identifier->stringValue()))
        browserLog().error("%@: Released a connect without beacon assertion for %{public}@ that is not held", this,
                           identifier->stringValue());
}

void OVKClassSessionBrowser::acquireConnectWithoutBeaconAssertionForInvitationSessionWithIPAddress(const std::string& address)
{
    acquire(mInvitationAssertions, address);
}

void OVKClassSessionBrowser::releaseConnectWithoutBeaconAssertionForInvitationSessionWithIPAddress(const std::string& address)
{
    if (!release(mInvitationAssertions, address))
        browserLog().error("%@: Released a connect without beacon assertion for invitation session %{public}@ that is not held", this,
                           address);
}

std::size_t OVKClassSessionBrowser::connectWithoutBeaconAssertionCount() const
{
    std::size_t count = 0;
    for (const auto& [key, held] : mSessionAssertions) count += held;
    for (const auto& [key, held] : mInvitationAssertions) count += held;
    return count;
}

void OVKClassSessionBrowser::invitationSessionWithIPAddressInvalidated(const std::string&) {}

void OVKClassSessionBrowser::lostConnectionToInvitationSessionWithIPAddress(const std::string&) {}

Value::Dictionary OVKClassSessionBrowser::browserStateDictionary() const
{
    return {};
}

Value::Dictionary OVKClassSessionBrowser::stateDictionariesByClassSessionIdentifierString() const
{
    return {};
}
