#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "daemon/core/LRNDeadmanTokenAuthenticator.h"
#include "daemon/core/LRNPermanentTokenAuthenticator.h"
#include "platform/foundation/ManualClock.h"
#include "platform/foundation/RunLoop.h"

namespace {

const std::string kSession = "8C6B1F0E-3D2A-4B59-9E7F-0A1B2C3D4E5F";
const std::string kFeature = kSession + "-PWFeatureOrvellaOpenAppAllowed";

class TokenAuthenticatorTest : public ::testing::Test {
protected:
    std::shared_ptr<ManualClock> clock = ManualClock::install();
};

TEST_F(TokenAuthenticatorTest, EitherSetAcceptsATokenUntilItIsWithdrawn)
{
    const struct {
        const char* name;
        std::shared_ptr<LRNTokenAuthenticationProtocol> set;
    } cases[] = {
        {"permanent", std::make_shared<LRNPermanentTokenAuthenticator>()},
        {"dead-man", std::make_shared<LRNDeadmanTokenAuthenticator>()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& set = *c.set;
        EXPECT_FALSE(set.isTokenAuthenticated(kSession));
        set.authenticateToken(kSession);
        EXPECT_TRUE(set.isTokenAuthenticated(kSession));
        EXPECT_FALSE(set.isTokenAuthenticated(kFeature)) << "the session's feature token is a token of its own";
        set.authenticateToken(kFeature);

        set.deauthenticateToken(kSession);
        EXPECT_FALSE(set.isTokenAuthenticated(kSession));
        EXPECT_TRUE(set.isTokenAuthenticated(kFeature));
        set.deauthenticateToken(kSession);  // withdrawn twice: nothing
        set.deauthenticateToken("never accepted");
        EXPECT_TRUE(set.isTokenAuthenticated(kFeature));
    }
}

TEST_F(TokenAuthenticatorTest, PermanentTokensStayAndTheSharedSetIsOne)
{
    auto set = std::make_shared<LRNPermanentTokenAuthenticator>();
    set->authenticateToken(kSession);
    clock->advance(30 * 24 * 3600);
    EXPECT_TRUE(set->isTokenAuthenticated(kSession));

    LRNPermanentTokenAuthenticator::sharedInstance()->authenticateToken(kFeature);
    EXPECT_EQ(LRNPermanentTokenAuthenticator::sharedInstance(), LRNPermanentTokenAuthenticator::sharedInstance());
    EXPECT_TRUE(LRNPermanentTokenAuthenticator::sharedInstance()->isTokenAuthenticated(kFeature));
    EXPECT_FALSE(set->isTokenAuthenticated(kFeature)) << "a set of its own shares nothing with the shared one";
}

TEST_F(TokenAuthenticatorTest, DeadmanTokensLapseFiveSecondsAfterTheLastAcceptance)
{
    auto set = std::make_shared<LRNDeadmanTokenAuthenticator>();
    EXPECT_EQ(set->timeInterval(), 5.0);
    set->authenticateToken(kSession);
    set->authenticateToken(kFeature);

    clock->advance(4.0);
    EXPECT_TRUE(set->isTokenAuthenticated(kSession));
    set->authenticateToken(kSession);  // the interval starts over

    clock->advance(1.0);
    EXPECT_FALSE(set->isTokenAuthenticated(kFeature)) << "5.0 s after it was accepted";
    EXPECT_TRUE(set->isTokenAuthenticated(kSession));
    clock->advance(3.9);
    EXPECT_TRUE(set->isTokenAuthenticated(kSession));
    clock->advance(0.1);
    EXPECT_FALSE(set->isTokenAuthenticated(kSession)) << "5.0 s after it was accepted again";
    EXPECT_FALSE(RunLoop::main().nextFireDate()) << "no timer is left behind";
}

TEST_F(TokenAuthenticatorTest, DeadmanWithdrawalEndsATokenAtOnceAndTakesItsTimer)
{
    auto set = std::make_shared<LRNDeadmanTokenAuthenticator>(0.5);
    set->authenticateToken(kSession);
    set->deauthenticateToken(kSession);
    EXPECT_FALSE(set->isTokenAuthenticated(kSession));
    EXPECT_FALSE(RunLoop::main().nextFireDate());

    // Accepted again after the withdrawal: a fresh interval of its own.
    set->authenticateToken(kSession);
    clock->advance(0.4);
    EXPECT_TRUE(set->isTokenAuthenticated(kSession));
    clock->advance(0.1);
    EXPECT_FALSE(set->isTokenAuthenticated(kSession));

    // A set that is gone leaves timers that do nothing.
    set->authenticateToken(kFeature);
    set.reset();
    clock->advance(1.0);

    EXPECT_EQ(LRNDeadmanTokenAuthenticator::sharedInstance()->timeInterval(), 5.0);
    EXPECT_EQ(LRNDeadmanTokenAuthenticator::sharedInstance(), LRNDeadmanTokenAuthenticator::sharedInstance());
}

} // namespace
