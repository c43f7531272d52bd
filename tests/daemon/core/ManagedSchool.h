#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "daemon/configuration/LRNConfigurationManager.h"
#include "platform/foundation/UUID.h"
#include "platform/orvellakit/management/GVFControlGroupIdentifier.h"
#include "platform/orvellakit/product/OVKCredentialStoreUtility.h"
#include "platform/services/PWConstants.h"

// A school's managed configuration for the daemon's tests: one organization, the student "s1"
// enrolled in the classes given, the student's identity (when it has a common name) and the
// teachers' anchors in the credential store.
namespace managedschool {

inline constexpr std::string_view kOrganization = "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0FF";

inline std::shared_ptr<const GVFControlGroupIdentifier> group(std::uint32_t number)
{
    return GVFControlGroupIdentifier::make(*UUID::fromString(kOrganization), number);
}

// Stores the payload with the anchor list as given: none means the payload names no list at all,
// an empty one names a list that trusts nobody.
inline void storeWithAnchorList(std::optional<std::string> identityCommonName,
                                std::optional<std::vector<std::shared_ptr<const Certificate>>> anchors, std::vector<std::int64_t> classes)
{
    auto utility = OVKCredentialStoreUtility::sharedUtility();
    Value::Array anchorIDs;
    for (const auto& anchor : anchors.value_or(std::vector<std::shared_ptr<const Certificate>>{})) {
        std::optional<Value::Data> anchorID = utility->addItem(*anchor, "com.quillon.learnerd");
        ASSERT_TRUE(anchorID);
        anchorIDs.emplace_back(*anchorID);
    }
    Value::Array groups;
    for (std::int64_t number : classes)
        groups.emplace_back(Value::Dictionary{{std::string(kPWEDUGroupBeaconIDKey), Value(number)},
                                              {std::string(kPWEDUGroupNameKey), Value("Class " + std::to_string(number))},
                                              {std::string(kPWEDUGroupMemberIdentifiersKey), Value(Value::Array{Value("s1")})},
                                              {std::string(kPWEDUGroupLeaderIdentifiersKey), Value(Value::Array{})}});
    Value::Dictionary profile{
        {std::string(kPWEDUOrganizationUUIDKey), Value(std::string(kOrganization))},
        {std::string(kPWEDUSingleUserIdentifierKey), Value("s1")},
        {std::string(kPWEDUUsersKey), Value(Value::Array{Value(Value::Dictionary{{std::string(kPWEDUUserIdentifierKey), Value("s1")},
                                                                                 {std::string(kPWEDUUserNameKey), Value("Sam")}})})},
        {std::string(kPWEDUGroupsKey), Value(std::move(groups))},
    };
    if (anchors) profile[std::string(kPWEDUPayloadLeaderCertificateAnchorPersistentIDKey)] = Value(std::move(anchorIDs));
    if (identityCommonName) {
        auto identity = utility->createIdentityWithCommonName(*identityCommonName, nullptr);
        ASSERT_TRUE(identity);
        std::optional<Value::Data> identityID = utility->addItem(*identity, "com.quillon.learnerd");
        ASSERT_TRUE(identityID);
        profile[std::string(kPWEDUPayloadCertificatePersistentIDKey)] = Value(*identityID);
    }
    ASSERT_TRUE(LRNConfigurationManager::sharedManager()->setProfileConfiguration(profile));
}

// Stores the payload; the anchors default to one self-signed teacher certificate.
inline void store(std::optional<std::string> identityCommonName, std::vector<std::shared_ptr<const Certificate>> anchors = {},
                  std::vector<std::int64_t> classes = {3})
{
    if (anchors.empty()) {
        auto teacher = OVKCredentialStoreUtility::sharedUtility()->createIdentityWithCommonName("leader: Ms Teacher", nullptr);
        ASSERT_TRUE(teacher);
        anchors.push_back(teacher->certificate());
    }
    storeWithAnchorList(std::move(identityCommonName), std::move(anchors), std::move(classes));
}

}  // namespace managedschool
