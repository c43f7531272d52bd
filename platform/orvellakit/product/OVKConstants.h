#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/services/PWConstants.h"

// The product layer's names. A constant's value is its own name unless said otherwise.

// Task notifications (they cross the wire) and their user-info keys.
inline constexpr std::string_view OVKStudentPermissionsDidChangeNotificationName = "OVKStudentPermissionsDidChangeNotificationName";
inline constexpr std::string_view OVKStudentDidAssertEnrollmentStateNotificationName =
    "OVKStudentDidAssertEnrollmentStateNotificationName";
inline constexpr std::string_view OVKStudentEnrollmentStateUserInfoKey = "OVKStudentEnrollmentStateUserInfoKey";
inline constexpr std::string_view OVKOperationDidBeginPromptingForRequestPermissionNotificationName =
    "OVKOperationDidBeginPromptingForRequestPermissionNotificationName";
inline constexpr std::string_view OVKOperationDidEndPromptingForRequestPermissionNotificationName =
    "OVKOperationDidEndPromptingForRequestPermissionNotificationName";

inline constexpr std::string_view OVKInviteToCourseDidAcceptNotificationName = "OVKInviteToCourseDidAcceptNotificationName";
inline constexpr std::string_view OVKInviteToCourseDidSucceedNotificationName = "OVKInviteToCourseDidSucceedNotificationName";
inline constexpr std::string_view OVKInviteToCourseDidFailNotificationName = "OVKInviteToCourseDidFailNotificationName";
inline constexpr std::string_view OVKInviteToCourseStudentInformationUserInfoKey = "OVKInviteToCourseStudentInformationUserInfoKey";
inline constexpr std::string_view OVKInviteToCoursePinUserInfoKey = "OVKInviteToCoursePinUserInfoKey";
inline constexpr std::string_view OVKInviteToCourseReasonUserInfoKey = "OVKInviteToCourseReasonUserInfoKey";
// Values under OVKInviteToCourseReasonUserInfoKey.
inline constexpr std::string_view OVKInviteToCourseFailureReasonInvalidPin = "OVKInviteToCourseFailureReasonInvalidPin";
inline constexpr std::string_view OVKInviteToCourseFailureReasonInvalidConfiguration =
    "OVKInviteToCourseFailureReasonInvalidConfiguration";
inline constexpr std::string_view OVKInviteToCourseFailureReasonEnrollmentDenied = "OVKInviteToCourseFailureReasonEnrollmentDenied";
inline constexpr std::string_view OVKInviteToCourseFailureReasonStudentNotSupported =
    "OVKInviteToCourseFailureReasonStudentNotSupported";

inline constexpr std::string_view OVKStudentDidShareURLNotificationName = "OVKStudentDidShareURLNotificationName";
inline constexpr std::string_view OVKSharedURLDisplayNameUserInfoKey = "OVKSharedURLDisplayNameUserInfoKey";
inline constexpr std::string_view OVKSharedURLPreviewImageDataUserInfoKey = "OVKSharedURLPreviewImageDataUserInfoKey";
inline constexpr std::string_view OVKSharedURLSourceBundleIdentifierUserInfoKey = "OVKSharedURLSourceBundleIdentifierUserInfoKey";
inline constexpr std::string_view OVKSharedURLUserInfoKey = "OVKSharedURLUserInfoKey";
inline constexpr std::string_view OVKSharedURLResourcesKey = "OVKSharedURLResourcesKey";
inline constexpr std::string_view OVKShareTargetsDidChangeNotificationName = "OVKShareTargetsDidChangeNotificationName";
inline constexpr std::string_view OVKShareTargetsUserInfoKey = "OVKShareTargetsUserInfoKey";

// In-process notifications (default center, no object) that operations forward as task
// notifications unchanged.
inline constexpr std::string_view OVKActiveStudentCoursesDidChangeNotificationName = "OVKActiveStudentCoursesDidChangeNotificationName";
inline constexpr std::string_view OVKActiveStudentCourseIdentifierStringsUserInfoKey =
    "OVKActiveStudentCourseIdentifierStringsUserInfoKey";
inline constexpr std::string_view OVKActiveInstructorIdentifiersUserInfoKey = "OVKActiveInstructorIdentifiersUserInfoKey";
inline constexpr std::string_view OVKCourseInvitationsUpdatedNotificationName = "OVKCourseInvitationsUpdatedNotificationName";
inline constexpr std::string_view OVKCourseInvitationIdentifiersFoundUserInfoKey = "OVKCourseInvitationIdentifiersFoundUserInfoKey";
inline constexpr std::string_view OVKCourseInvitationIdentifiersLostUserInfoKey = "OVKCourseInvitationIdentifiersLostUserInfoKey";
inline constexpr std::string_view OVKCourseInvitationDidSucceedNotificationName = "OVKCourseInvitationDidSucceedNotificationName";
inline constexpr std::string_view OVKCourseInvitationDidFailNotificationName = "OVKCourseInvitationDidFailNotificationName";
inline constexpr std::string_view OVKCourseInvitationIdentifierUserInfoKey = "OVKCourseInvitationIdentifierUserInfoKey";
inline constexpr std::string_view OVKCourseInvitationLocalizedReasonUserInfoKey = "OVKCourseInvitationLocalizedReasonUserInfoKey";

// The task layer's session and server user info.
// The string form of the client's GVFControlSessionIdentifier.
inline constexpr std::string_view OVKTaskClientSessionIdentifierUserInfoKey = "OVKTaskClientSessionIdentifierUserInfoKey";
inline constexpr std::string_view OVKTaskClientInstructorIdentifierUserInfoKey = "OVKTaskClientInstructorIdentifierUserInfoKey";
inline constexpr std::string_view OVKTaskClientSessionTokenUserInfoKey = "OVKTaskClientSessionTokenUserInfoKey";
inline constexpr std::string_view OVKTaskServerBaseStudentIdentifierUserInfoKey = "OVKTaskServerBaseStudentIdentifierUserInfoKey";

// The ad-hoc configuration.
inline constexpr std::string_view kOVKAdHocConfigurationEnabledKey = "kOVKAdHocConfigurationEnabledKey";
inline constexpr std::string_view kOVKAdHocConfigurationAutoAssistEnabledKey = "kOVKAdHocConfigurationAutoAssistEnabledKey";
inline constexpr std::string_view kOVKAdHocConfigurationDefaultStudentInformationKey =
    "kOVKAdHocConfigurationDefaultStudentInformationKey";
inline constexpr std::string_view kOVKAdHocConfigurationStudentIdentityPersistentIDKey =
    "kOVKAdHocConfigurationStudentIdentityPersistentIDKey";
inline constexpr std::string_view kOVKAdHocConfigurationStagedStudentIdentityPersistentIDKey =
    "kOVKAdHocConfigurationStagedStudentIdentityPersistentIDKey";

// A student's information and every user dictionary (OVKUser's dictionary form). The keys that
// name what a profile user's keys name are those keys, so that one key set reads a profile user,
// a student's information, a teacher entry and a stored user alike.
// Also the configuration's base student identifier.
inline constexpr std::string_view kOVKAdHocConfigurationStudentIdentifierKey = kPWEDUUserIdentifierKey;
inline constexpr std::string_view kOVKAdHocConfigurationStudentDisplayNameKey = kPWEDUUserNameKey;
inline constexpr std::string_view kOVKAdHocConfigurationStudentGivenNameKey = kPWEDUUserGivenNameKey;
inline constexpr std::string_view kOVKAdHocConfigurationStudentFamilyNameKey = kPWEDUUserFamilyNameKey;
inline constexpr std::string_view kOVKAdHocConfigurationStudentPhoneticGivenNameKey = kPWEDUUserPhoneticGivenNameKey;
inline constexpr std::string_view kOVKAdHocConfigurationStudentPhoneticFamilyNameKey = kPWEDUUserPhoneticFamilyNameKey;
inline constexpr std::string_view kOVKAdHocConfigurationStudentImageURLKey = kPWEDUUserImageURLKey;
inline constexpr std::string_view kOVKAdHocConfigurationStudentImageIdentifierKey = "kOVKAdHocConfigurationStudentImageIdentifierKey";
inline constexpr std::string_view kOVKAdHocConfigurationStudentImageDataKey = "kOVKAdHocConfigurationStudentImageDataKey";

// Device-property keys answered from the class's user records rather than from the device model.
// Their values are their names, which no device property has.
inline constexpr std::string_view OVKDeviceUserIdentifierKey = "OVKDeviceUserIdentifierKey";
inline constexpr std::string_view OVKDeviceUserDisplayNameKey = "OVKDeviceUserDisplayNameKey";
inline constexpr std::string_view OVKDeviceUserGivenNameKey = "OVKDeviceUserGivenNameKey";
inline constexpr std::string_view OVKDeviceUserFamilyNameKey = "OVKDeviceUserFamilyNameKey";
inline constexpr std::string_view OVKDeviceUserImageURLKey = "OVKDeviceUserImageURLKey";
inline constexpr std::string_view OVKDeviceStagedAdHocIdentityFingerprintKey = "OVKDeviceStagedAdHocIdentityFingerprintKey";
inline constexpr std::string_view OVKDeviceTrustedAnchorCertificateFingerprintsKey = "OVKDeviceTrustedAnchorCertificateFingerprintsKey";
inline constexpr std::string_view OVKDeviceUserPhoneticGivenNameKey = "OVKDeviceUserPhoneticGivenNameKey";
inline constexpr std::string_view OVKDeviceUserPhoneticFamilyNameKey = "OVKDeviceUserPhoneticFamilyNameKey";
inline constexpr std::string_view OVKDeviceStudentImageIdentifierKey = "OVKDeviceStudentImageIdentifierKey";
inline constexpr std::string_view OVKDeviceInstructorImageIdentifierKey = "OVKDeviceInstructorImageIdentifierKey";

// The one restriction client of the product: client type and client UUID of the app lock's
// restrictions.
inline constexpr std::string_view OVKRestrictionClientAppLockIdentifier = "OVKRestrictionClientAppLockIdentifier";

// Configuration type bits; 0 is "not configured".
inline constexpr std::uint64_t OVKConfigurationTypeManaged = 1;
inline constexpr std::uint64_t OVKConfigurationTypeAdHoc = 2;

// Feature permission bits: 0 never, 1 allowed without asking, 3 allowed after asking.
inline constexpr std::uint64_t OVKFeaturePermissionAllowed = 1;
inline constexpr std::uint64_t OVKFeaturePermissionAsk = 2;

// The setting names of every product feature, in the order they are listed to the student.
inline std::span<const std::string_view> OVKAllOrvellaPWFeatures()
{
    static constexpr std::array<std::string_view, 4> features{
        PWFeatureOrvellaOpenAppAllowed, PWFeatureOrvellaOpenURLAllowed, PWFeatureOrvellaLockDeviceAllowed,
        PWFeatureOrvellaScreenObservationAllowed};
    return features;
}

// Permission bits from a feature setting as the profile service answers it: `value` its
// effective value (non-zero means yes), `ask` its ask flag.
constexpr std::uint64_t OVKFeaturePermissionFromRestrictedBool(int value, bool ask)
{
    return (value != 0 ? OVKFeaturePermissionAllowed : 0) | (ask ? OVKFeaturePermissionAsk : 0);
}
