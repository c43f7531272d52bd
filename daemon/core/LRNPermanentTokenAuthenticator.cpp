#include "daemon/core/LRNPermanentTokenAuthenticator.h"

std::shared_ptr<LRNPermanentTokenAuthenticator> LRNPermanentTokenAuthenticator::sharedInstance()
{
    // Never destroyed: sessions may still withdraw their tokens while the process exits.
    static const auto* instance = new std::shared_ptr<LRNPermanentTokenAuthenticator>(
        std::make_shared<LRNPermanentTokenAuthenticator>());
    return *instance;
}

bool LRNPermanentTokenAuthenticator::isTokenAuthenticated(std::string_view token) const
{
    return mAuthenticatedTokens.contains(token);
}

void LRNPermanentTokenAuthenticator::authenticateToken(std::string_view token)
{
    mAuthenticatedTokens.emplace(token);
}

void LRNPermanentTokenAuthenticator::deauthenticateToken(std::string_view token)
{
    if (auto it = mAuthenticatedTokens.find(token); it != mAuthenticatedTokens.end()) mAuthenticatedTokens.erase(it);
}
