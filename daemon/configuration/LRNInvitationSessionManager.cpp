#include "daemon/configuration/LRNInvitationSessionManager.h"

#include "platform/orvellakit/product/OVKError.h"

std::shared_ptr<LRNInvitationSessionManager> LRNInvitationSessionManager::make()
{
    return std::shared_ptr<LRNInvitationSessionManager>(new LRNInvitationSessionManager());
}

void LRNInvitationSessionManager::setSessionBrowser(std::shared_ptr<OVKClassSessionBrowser> sessionBrowser)
{
    mSessionBrowser = std::move(sessionBrowser);
    if (mSessionBrowser) mSessionBrowser->setInvitationSessionDelegate(sharedAs<LRNInvitationSessionManager>());
}

std::vector<std::shared_ptr<const OVKCourseInvitation>> LRNInvitationSessionManager::courseInvitations() const
{
    return {};
}

bool LRNInvitationSessionManager::acceptCourseInvitationWithIdentifier(const std::shared_ptr<const GVFControlGroupIdentifier>& courseIdentifier,
                                                                       const std::string&, const Value::Dictionary&, ErrorPtr* error)
{
    if (error)
        *error = OVKErrorWithCodeAndUserInfo(
            12, {{std::string(kOVKItemNameErrorKey), Value(courseIdentifier ? courseIdentifier->stringValue() : std::string())}});
    return false;
}
