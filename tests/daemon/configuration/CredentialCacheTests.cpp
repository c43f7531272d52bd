#include <gtest/gtest.h>

#include "daemon/configuration/LRNCredentialCache.h"

namespace {

std::shared_ptr<const Identity> newIdentity()
{
    auto identity = Identity::createSelfSigned("member: cache", IdentityParameters(), nullptr);
    EXPECT_TRUE(identity);
    return identity;
}

Value::Data persistentID(std::uint8_t n)
{
    return Value::Data(16, n);
}

TEST(CredentialCacheTest, AnswersWhatWasPutUnderEachPersistentID)
{
    LRNCredentialCache cache;
    auto identity = newIdentity();
    auto anchor = newIdentity()->certificate();
    cache.setIdentity(identity, persistentID(1));
    cache.setCertificate(anchor, persistentID(2));

    EXPECT_EQ(cache.identityForPersistentID(persistentID(1)), identity);
    // An identity's identifier names its certificate too; a certificate is no identity.
    EXPECT_EQ(cache.certificateForPersistentID(persistentID(1)), identity->certificate());
    EXPECT_EQ(cache.certificateForPersistentID(persistentID(2)), anchor);
    EXPECT_FALSE(cache.identityForPersistentID(persistentID(2)));
    EXPECT_FALSE(cache.identityForPersistentID(persistentID(3)));

    // A new item under an identifier replaces the old; no item, or a removal, leaves none.
    auto replacement = newIdentity();
    cache.setIdentity(replacement, persistentID(1));
    EXPECT_EQ(cache.identityForPersistentID(persistentID(1)), replacement);
    cache.setIdentity(nullptr, persistentID(1));
    cache.removeObjectForPersistentID(persistentID(2));
    EXPECT_FALSE(cache.certificateForPersistentID(persistentID(1)));
    EXPECT_FALSE(cache.certificateForPersistentID(persistentID(2)));
    EXPECT_EQ(cache.count(), 0U);
}

TEST(CredentialCacheTest, KeepsItsCapacityByDroppingTheLeastRecentlyUsed)
{
    LRNCredentialCache cache(2);
    auto first = newIdentity();
    auto second = newIdentity();
    cache.setIdentity(first, persistentID(1));
    cache.setIdentity(second, persistentID(2));
    EXPECT_EQ(cache.identityForPersistentID(persistentID(1)), first);

    cache.setIdentity(newIdentity(), persistentID(3));
    EXPECT_EQ(cache.count(), 2U);
    EXPECT_EQ(cache.identityForPersistentID(persistentID(1)), first);
    EXPECT_FALSE(cache.identityForPersistentID(persistentID(2)));
    EXPECT_TRUE(cache.identityForPersistentID(persistentID(3)));
}

}  // namespace
