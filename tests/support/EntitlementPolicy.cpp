/*
 * Builds a property list with a single rule for this process's effective user and writes it where
 * the shared daemon settings expect the policy.
 */
#include "support/EntitlementPolicy.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/DaemonSettings.h"
#include "platform/foundation/PropertyListFile.h"

void grantEntitlementsToThisUser(const Value::Dictionary& entitlements)
{
    const auto settings = DaemonSettings::shared();
    // Each ASSERT returns from this function only, so the caller's test body goes on after a
    // failure.
    ASSERT_TRUE(settings);
    ASSERT_TRUE(settings->ensureDirectories());
    const Value policy = Value::Dictionary{
        {"Rules", Value::Array{Value::Dictionary{{"UID", Value(std::int64_t(::geteuid()))}, {"Entitlements", Value(entitlements)}}}}};
    ErrorPtr error;
    ASSERT_TRUE(PropertyListFile::write(settings->entitlementsPath(), policy, AtomicFile::kDefaultPermissions, &error))
        << error->description();
}
