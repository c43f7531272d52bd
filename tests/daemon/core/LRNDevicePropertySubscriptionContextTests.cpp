#include "daemon/core/LRNDevicePropertySubscriptionContext.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/orvellakit/task/RLYTaskServer.h"

namespace {

using Keys = std::vector<std::string>;

TEST(LRNDevicePropertySubscriptionContextTests, AKeyStaysSubscribedUntilEverySubscriptionOfItHasEnded)
{
    auto server = RLYTaskServer::make();
    auto session = RLYTaskSession::make(server, nullptr, {});
    auto context = LRNDevicePropertySubscriptionContext::make(session);
    EXPECT_EQ(context->session(), session);

    context->subscribePropertyKeys({"name", "volume"});
    context->subscribePropertyKeys({"name", "lockState", "lockState"});
    EXPECT_EQ(context->propertyKeys(), (Keys{"lockState", "name", "volume"}));

    context->unsubscribePropertyKeys({"name", "volume", "batteryLevel"});
    EXPECT_EQ(context->propertyKeys(), (Keys{"lockState", "name"}));
    context->unsubscribePropertyKeys({"name", "lockState"});
    EXPECT_EQ(context->propertyKeys(), (Keys{"lockState"}));
    EXPECT_FALSE(context->isSubscribedToPropertyKey("name"));
    context->unsubscribePropertyKeys({"lockState"});
    EXPECT_TRUE(context->propertyKeys().empty());

    session->invalidate();
    session.reset();
    EXPECT_FALSE(context->session());
}

}  // namespace
