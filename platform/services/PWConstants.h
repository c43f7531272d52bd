#pragma once

#include <string_view>

// Names the profile service defines: feature settings, the keys of the education payload and of
// restriction dictionaries, and its notification. Each value is the constant's own name.
//
// The profile users' keys double as the keys of every user dictionary of the product layer (its
// ad-hoc student keys take the same values; see OVKConstants.h), so that a profile user, a
// student's information and a stored user all read alike.

// Feature settings: booleans with an "ask" flag, device-wide or per class configuration.
inline constexpr std::string_view PWFeatureOrvellaOpenAppAllowed = "PWFeatureOrvellaOpenAppAllowed";
inline constexpr std::string_view PWFeatureOrvellaOpenURLAllowed = "PWFeatureOrvellaOpenURLAllowed";
inline constexpr std::string_view PWFeatureOrvellaLockDeviceAllowed = "PWFeatureOrvellaLockDeviceAllowed";
inline constexpr std::string_view PWFeatureOrvellaScreenObservationAllowed = "PWFeatureOrvellaScreenObservationAllowed";
// Device-wide.
inline constexpr std::string_view PWFeatureOrvellaUnpromptedScreenObservationForced =
    "PWFeatureOrvellaUnpromptedScreenObservationForced";
// Per class.
inline constexpr std::string_view PWFeatureUnpromptedRemoteScreenObservationForced =
    "PWFeatureUnpromptedRemoteScreenObservationForced";

// The education payload.
inline constexpr std::string_view kPWEDUOrganizationUUIDKey = "kPWEDUOrganizationUUIDKey";
inline constexpr std::string_view kPWEDUPayloadCertificatePersistentIDKey = "kPWEDUPayloadCertificatePersistentIDKey";
inline constexpr std::string_view kPWEDUPayloadLeaderCertificateAnchorPersistentIDKey =
    "kPWEDUPayloadLeaderCertificateAnchorPersistentIDKey";
inline constexpr std::string_view kPWEDUResourcePayloadCertificatePersistentIDKey =
    "kPWEDUResourcePayloadCertificatePersistentIDKey";
inline constexpr std::string_view kPWEDUScreenObservationPermissionModificationAllowedKey =
    "kPWEDUScreenObservationPermissionModificationAllowedKey";
inline constexpr std::string_view kPWEDUSingleUserIdentifierKey = "kPWEDUSingleUserIdentifierKey";
inline constexpr std::string_view kPWEDUUsersKey = "kPWEDUUsersKey";
inline constexpr std::string_view kPWEDUGroupsKey = "kPWEDUGroupsKey";

// A class of the payload.
inline constexpr std::string_view kPWEDUGroupBeaconIDKey = "kPWEDUGroupBeaconIDKey";
inline constexpr std::string_view kPWEDUGroupNameKey = "kPWEDUGroupNameKey";
inline constexpr std::string_view kPWEDUGroupDescriptionKey = "kPWEDUGroupDescriptionKey";
inline constexpr std::string_view kPWEDUGroupMemberIdentifiersKey = "kPWEDUGroupMemberIdentifiersKey";
inline constexpr std::string_view kPWEDUGroupLeaderIdentifiersKey = "kPWEDUGroupLeaderIdentifiersKey";

// A user of the payload.
inline constexpr std::string_view kPWEDUUserIdentifierKey = "kPWEDUUserIdentifierKey";
inline constexpr std::string_view kPWEDUUserQuillonIDKey = "kPWEDUUserQuillonIDKey";
inline constexpr std::string_view kPWEDUUserNameKey = "kPWEDUUserNameKey";
inline constexpr std::string_view kPWEDUUserGivenNameKey = "kPWEDUUserGivenNameKey";
inline constexpr std::string_view kPWEDUUserFamilyNameKey = "kPWEDUUserFamilyNameKey";
inline constexpr std::string_view kPWEDUUserPhoneticGivenNameKey = "kPWEDUUserPhoneticGivenNameKey";
inline constexpr std::string_view kPWEDUUserPhoneticFamilyNameKey = "kPWEDUUserPhoneticFamilyNameKey";
inline constexpr std::string_view kPWEDUUserImageURLKey = "kPWEDUUserImageURLKey";
inline constexpr std::string_view kPWEDUUserFullScreenImageURLKey = "kPWEDUUserFullScreenImageURLKey";
inline constexpr std::string_view kPWEDUUserPasscodeType = "kPWEDUUserPasscodeType";

// The device-management file: the persistent identifier of its identity.
inline constexpr std::string_view kPWMDMIdentityPersistentRefKey = "kPWMDMIdentityPersistentRefKey";

// Restriction dictionaries: {PWIntersectionKey: {setting: {PWIntersectionValuesKey: [...]}},
// PWRestrictedBoolKey: {setting: {PWRestrictedBoolValueKey: ..., PWRestrictedBoolPreferenceKey: ...}}}.
inline constexpr std::string_view PWIntersectionKey = "PWIntersectionKey";
inline constexpr std::string_view PWIntersectionValuesKey = "PWIntersectionValuesKey";
inline constexpr std::string_view PWRestrictedBoolKey = "PWRestrictedBoolKey";
inline constexpr std::string_view PWRestrictedBoolValueKey = "PWRestrictedBoolValueKey";
inline constexpr std::string_view PWRestrictedBoolPreferenceKey = "PWRestrictedBoolPreferenceKey";
inline constexpr std::string_view PWFeatureAppLockBundleIDs = "PWFeatureAppLockBundleIDs";
inline constexpr std::string_view PWFeatureAppLockMultipleAppsAllowed = "PWFeatureAppLockMultipleAppsAllowed";
// An entry of the apps-and-options array that goes with a restriction dictionary.
inline constexpr std::string_view kPWAppWhitelistIdentifierKey = "kPWAppWhitelistIdentifierKey";

// System-wide notify name: the set of installed profiles or restrictions changed.
inline constexpr std::string_view PWProfileListChangedNotification = "PWProfileListChangedNotification";
