#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/services/ContactStore.h"
#include "platform/services/simulated/SimulatedContactStore.h"
#include "platform/services/simulated/SimulatedTablet.h"
#include "support/SimulatedTabletRoot.h"

namespace {

TEST(SimulatedContactStoreTests, EveryChangeIsToldAndReadsBack)
{
    SimulatedTabletRoot root;
    const auto store = root.tablet()->contactStore();
    EXPECT_EQ(ContactStore::shared(), store);
    int changes = 0;
    const auto token = NotificationCenter::defaultCenter()->addObserver(std::string(ContactStore::kDidChangeNotification), store,
                                                                        [&](const Notification&) { ++changes; });
    EXPECT_FALSE(store->meContact());
    store->setMeContact(Contact{"me", "Ann", "Lee", "", "", std::nullopt});
    store->saveContact(Contact{"t1", "Bo", "Ng", "", "", std::nullopt});
    store->saveContact(Contact{"t1", "Bo", "Nguyen", "", "", std::nullopt});
    store->saveContact(Contact{"t2", "Cy", "Ode", "", "", std::nullopt});
    store->removeContact("t2");
    EXPECT_EQ(changes, 5);
    EXPECT_EQ(store->meContact()->givenName, "Ann");
    ASSERT_EQ(store->contacts().size(), 1u);
    EXPECT_EQ(store->contacts()[0].familyName, "Nguyen");
    store->setMeContact(std::nullopt);
    EXPECT_FALSE(store->meContact());
    NotificationCenter::defaultCenter()->removeObserver(token);
}

}  // namespace
