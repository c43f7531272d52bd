#pragma once

#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "daemon/core/LRNTokenAuthenticationProtocol.h"
#include "platform/foundation/Object.h"

// The process-wide set of accepted tokens: a token stays accepted until it is withdrawn (the
// daemon withdraws a session's tokens when the session ends). Nothing is persisted, so after a
// restart every session is asked again unless the daemon accepts its token up front. Main thread
// only, like everything that reads or changes it.
class LRNPermanentTokenAuthenticator final : public Object, public LRNTokenAuthenticationProtocol {
public:
    static std::shared_ptr<LRNPermanentTokenAuthenticator> sharedInstance();
    LRNPermanentTokenAuthenticator() = default;

    bool isTokenAuthenticated(std::string_view token) const override;
    void authenticateToken(std::string_view token) override;
    void deauthenticateToken(std::string_view token) override;

    std::string_view className() const override { return "LRNPermanentTokenAuthenticator"; }

private:
    std::set<std::string, std::less<>> mAuthenticatedTokens;
};
