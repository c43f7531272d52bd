/*
 * Checks that the request timeout read from the user defaults is the stored number when that is
 * positive, and 10 seconds otherwise.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <vector>

#include "platform/foundation/UserDefaults.h"
#include "platform/orvellakit/product/OVKHostResourcesOperation.h"
#include "support/TemporaryDirectory.h"

TEST(HostResourcesLimits, TheRequestTimeOutComesFromTheUserDefaultsAndAnythingButAPositiveNumberKeepsTen)
{
    TemporaryDirectory root;
    ::setenv("LEARNERD_ROOT", (root.path() / "root").c_str(), 1);
    EXPECT_EQ(OVKHostResourcesLimits::fromDefaults().requestTimeout.count(), 10.0);
    const struct {
        Value stored;
        double seconds;
    } cases[] = {{Value(2.5), 2.5}, {Value(30), 30.0}, {Value(0), 10.0}, {Value(-4), 10.0}, {Value("soon"), 10.0}};
    // Each pass overwrites the same key, so a refused value must not leave the one before it in
    // force: after 30, storing 0 gives 10.
    for (const auto& [stored, seconds] : cases) {
        SCOPED_TRACE(stored.description());
        ASSERT_TRUE(UserDefaults::standardDefaults()->set("ResourceHostingRequestTimeout", stored));
        EXPECT_EQ(OVKHostResourcesLimits::fromDefaults().requestTimeout.count(), seconds);
    }
}
