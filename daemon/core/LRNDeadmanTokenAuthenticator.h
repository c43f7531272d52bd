#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "daemon/core/LRNTokenAuthenticationProtocol.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Timer.h"

// A set of accepted tokens in which each token lapses a fixed time after it was last accepted,
// on the main run loop's clock. The daemon keeps its tokens in the permanent set instead; this one
// is the alternative for tokens that should not outlive a short window. Main thread only.
class LRNDeadmanTokenAuthenticator final : public Object, public LRNTokenAuthenticationProtocol {
public:
    static constexpr double kDefaultTimeInterval = 5.0;

    static std::shared_ptr<LRNDeadmanTokenAuthenticator> sharedInstance();
    explicit LRNDeadmanTokenAuthenticator(double timeInterval = kDefaultTimeInterval);

    bool isTokenAuthenticated(std::string_view token) const override;
    // Accepted for the interval from now, also when it was accepted already.
    void authenticateToken(std::string_view token) override;
    // Lapses at once.
    void deauthenticateToken(std::string_view token) override;

    double timeInterval() const { return mTimeInterval; }

    std::string_view className() const override { return "LRNDeadmanTokenAuthenticator"; }

private:
    void timerDidFire(const Timer& timer);

    const double mTimeInterval;
    std::map<std::string, std::shared_ptr<Timer>, std::less<>> mTimersByToken;
};
