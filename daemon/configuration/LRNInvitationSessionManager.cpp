#include "daemon/configuration/LRNInvitationSessionManager.h"

std::shared_ptr<LRNInvitationSessionManager> LRNInvitationSessionManager::make()
{
    return std::shared_ptr<LRNInvitationSessionManager>(new LRNInvitationSessionManager());
}

void LRNInvitationSessionManager::setSessionBrowser(std::shared_ptr<OVKClassSessionBrowser> sessionBrowser)
{
    mSessionBrowser = std::move(sessionBrowser);
    if (mSessionBrowser) mSessionBrowser->setInvitationSessionDelegate(sharedAs<LRNInvitationSessionManager>());
}
