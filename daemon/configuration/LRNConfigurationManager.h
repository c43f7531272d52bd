#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "daemon/configuration/LRNConfigurationDataStoreProtocol.h"
#include "daemon/configuration/LRNControlGroupEnrollmentRecord.h"
#include "daemon/configuration/LRNCredentialCache.h"
#include "daemon/core/LRNTaskOperationDelegate.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/SerialQueue.h"
#include "platform/foundation/UUID.h"
#include "platform/foundation/Value.h"
#include "platform/orvellakit/management/GVFControlGroupIdentifier.h"
#include "platform/orvellakit/product/OVKCredentialStoreUtility.h"
#include "platform/orvellakit/product/OVKKeyedDataStoreProtocol.h"
#include "platform/services/Certificate.h"
#include "platform/services/Identity.h"

// Posted on the default notification center, with no object and no user info, at the end of
// every recompute of the effective configuration.
inline constexpr std::string_view LRNConfigurationManagerDidUpdateConfigurationNotificationName =
    "LRNConfigurationManagerDidUpdateConfigurationNotificationName";

// Everything the daemon knows about its configuration: the managed configuration from device
// management, the ad-hoc configuration the student sets up, the enrollment records of every
// class, the users added on a shared device and the pictures of students and teachers. It keeps
// them in these files (docs/files.md):
//
//   system store   "/Library/StudentConfiguration.plist"   the managed configuration
//                  "/Library/AuxiliaryUsers.plist"         user identifier -> user dictionary
//                  "/Library/AuxiliaryEnrollment.plist"    user identifier -> [class identifier string]
//   user store     "AdHocConfiguration.plist"              the ad-hoc configuration
//                  "AdHocEnrollmentRecords.plist"          class identifier string -> record's dictionary form
//   picture store  <a UUID string>                         picture data
//
// A file that is missing, damaged, not a property list or of another kind than its content is
// read as holding nothing, and the manager logs it; it is replaced only by a change that has a
// valid value to write.
//
// The stored state becomes the effective state (the records of all classes, the configuration
// type, the identities and the role flags) in updateEffectiveConfiguration(), which every change
// of the effective state ends with and which posts the did-update notification.
//
// Lives on the main thread; nothing here locks. What each recompute implies for the profile
// service (the student-role flag, the default permissions) is pushed on a private serial queue
// from a snapshot taken on the main thread.
class LRNConfigurationManager final : public Object, public LRNTaskOperationDelegate {
public:
    using RecordPtr = std::shared_ptr<LRNControlGroupEnrollmentRecord>;
    using GroupIdentifierPtr = LRNControlGroupEnrollmentRecord::GroupIdentifierPtr;
    using RecordsByGroupIdentifier = LRNControlGroupEnrollmentRecord::RecordsByGroupIdentifier;
    using GroupIdentifierSet = std::set<GroupIdentifierPtr, LRNControlGroupEnrollmentRecord::GroupIdentifierLess>;

    // The access group of every identity and anchor certificate the daemon stores.
    static constexpr std::string_view kCredentialAccessGroup = "com.quillon.learnerd";

    // The process's manager over the default stores, made on first use.
    static std::shared_ptr<LRNConfigurationManager> sharedManager();
    // A manager of its own (a test's second manager over the same files, say). Each store that is
    // not given is the default one: the system container, the learnerd library and its
    // "UserImages" directory (FileManagerAdditions), and the process's credential-store utility.
    // Reads the stored state and computes the effective one.
    static std::shared_ptr<LRNConfigurationManager> make(std::shared_ptr<LRNConfigurationDataStoreProtocol> systemDataStore,
                                                         std::shared_ptr<LRNConfigurationDataStoreProtocol> userDataStore,
                                                         std::shared_ptr<OVKKeyedDataStoreProtocol> userImageStore,
                                                         std::shared_ptr<OVKCredentialStoreUtility> credentialStoreUtility);

    const std::shared_ptr<LRNConfigurationDataStoreProtocol>& systemDataStore() const { return mSystemDataStore; }
    const std::shared_ptr<LRNConfigurationDataStoreProtocol>& userDataStore() const { return mUserDataStore; }
    const std::shared_ptr<OVKKeyedDataStoreProtocol>& userImageStore() const { return mUserImageStore; }

    // --- Stored configuration ---

    // Writes the managed configuration (none removes it, which fails when there is none), then
    // removes both auxiliary files, then recomputes. Answers the managed configuration's write.
    bool setProfileConfiguration(const std::optional<Value::Dictionary>& configuration);
    std::optional<Value::Dictionary> profileConfiguration() const;
    // The managed configuration with the auxiliary users after its own under kPWEDUUsersKey; none
    // when that is empty.
    std::optional<Value::Dictionary> effectiveProfileWarden() const;

    // writeAdHocConfiguration, then a recompute when it succeeded.
    bool setAdHocConfiguration(const Value::Dictionary& configuration);
    // The stored ad-hoc configuration; in managed mode with the managed student's information as
    // its default student information.
    std::optional<Value::Dictionary> adHocConfiguration() const;
    // The ad-hoc configuration as it is stored, whatever the mode.
    std::optional<Value::Dictionary> storedAdHocConfiguration() const;
    // Writes the ad-hoc configuration (none removes it). One without a student identifier or
    // without a student identity gets them: a new UUID string, and a new identity in the
    // credential store; when that fails nothing is written, and when the write fails the new
    // identity is removed again.
    bool writeAdHocConfiguration(const std::optional<Value::Dictionary>& configuration);
    // What a first start writes: auto-assist on.
    static Value::Dictionary defaultAdHocProfile();

    // The active student of a shared device; setting it recomputes.
    void setActiveUserIdentifier(std::optional<std::string> activeUserIdentifier);
    const std::optional<std::string>& activeUserIdentifier() const { return mActiveUserIdentifier; }

    // --- Effective records (the built-in records included) ---

    RecordPtr enrollmentRecordWithIdentifier(const GroupIdentifierPtr& groupIdentifier) const;
    std::vector<RecordPtr> groupEnrollmentRecords() const;
    const RecordsByGroupIdentifier& groupEnrollmentRecordsByGroupIdentifier() const { return mGroupEnrollmentRecordsByGroupIdentifier; }
    // Neither tombstoned nor hidden.
    std::vector<RecordPtr> visibleGroupEnrollmentRecords() const;
    GroupIdentifierSet enrolledControlGroupIdentifiers() const;
    // The organizations of the records' classes (never the all-zero UUID), and the managed one.
    std::set<UUID> organizationUUIDs() const;

    // --- Stored ad-hoc records ---
    //
    // Each works on the records in "AdHocEnrollmentRecords.plist", read afresh, then recomputes.
    // When the file cannot be written they answer NO with OVK 7, and the file keeps its old
    // content.

    // Stores the record under its identifier, replacing one of the same class; read back it is
    // an unmanaged, visible record. A record that would not read back (no identifier, name or
    // anchor array) is refused with OVK 2 rather than stored and then lost.
    bool upsertEnrollmentRecord(const LRNControlGroupEnrollmentRecord& record, ErrorPtr* error);
    // Marks the stored record as tombstoned; a class without a stored record (a managed one)
    // leaves the file as it is.
    bool tombstoneEnrollmentRecordForCourseWithIdentifier(const GroupIdentifierPtr& groupIdentifier, ErrorPtr* error);
    // Takes the stored record out, then removes its anchor certificates that neither another
    // stored record nor the managed configuration uses.
    bool removeEnrollmentRecordWithIdentifier(const GroupIdentifierPtr& groupIdentifier, ErrorPtr* error);

    // Once a stored record's anchors were replaced: removes from the credential store those of
    // `persistentIDs` that neither a stored record nor the managed configuration uses any more.
    void removeUnusedAnchorCertificatesWithPersistentIDs(const LRNControlGroupEnrollmentRecord::PersistentIDs& persistentIDs);

    // The stored records (managed NO, hidden NO), keyed by each record's own identifier; entries
    // that give no record are dropped.
    RecordsByGroupIdentifier adHocEnrollmentRecordsByGroupIdentifier() const;
    // Writes the records; once they are written, removes the pictures that the records stored so
    // far point to and these no longer do.
    bool setAdHocEnrollmentRecordsByGroupIdentifier(const RecordsByGroupIdentifier& records);

    // --- Pictures ---

    // Stores the data under a new UUID string and answers it.
    std::optional<std::string> storeUserImageData(const Value::Data& data, ErrorPtr* error);
    std::optional<Value::Data> userImageDataWithIdentifier(std::string_view identifier, ErrorPtr* error) const;
    bool deleteUserImageDataWithIdentifier(std::string_view identifier, ErrorPtr* error);

    // --- Auxiliary users (users of a shared device that the managed configuration does not list) ---

    std::optional<Value::Dictionary> userDictionaryWithIdentifier(std::string_view userIdentifier) const;
    // NO for a dictionary without a user identifier, for a user the managed configuration lists,
    // and when the file cannot be written; otherwise stores it under its identifier.
    bool upsertUserDictionary(const Value::Dictionary& userDictionary);
    // Adds the classes to the user's auxiliary enrollment, each once.
    bool addEnrolledControlGroupIdentifiers(const std::vector<GroupIdentifierPtr>& groupIdentifiers,
                                            std::string_view userIdentifier);
    // The name of the first class of the effective managed configuration with that beacon number;
    // "" when it has no name; none when no class has it.
    std::optional<std::string> groupNameWithBeaconID(std::int64_t beaconID) const;

    Value::Dictionary auxiliaryUsersByIdentifier() const;
    bool setAuxiliaryUsers(const Value::Dictionary& usersByIdentifier);
    Value::Dictionary auxiliaryEnrolledGroupsByUserIdentifier() const;
    bool setAuxiliaryEnrolledGroupsByUserIdentifier(const Value::Dictionary& groupsByUserIdentifier);

    // --- Identities and anchors ---
    //
    // Identities and anchor certificates live in the credential store, in kCredentialAccessGroup,
    // and are known by their persistent identifiers; each is looked up in the credential cache
    // first, and what the store answers goes into the cache. An identifier that names nothing,
    // or an item that is damaged, gives no identity or certificate (logged), never a broken one.

    // The identity to present to a class's teachers: the ad-hoc identity for a class with an
    // effective record that is not managed, the managed identity for any other (none when there
    // is none).
    std::shared_ptr<const Identity> clientIdentityForGroupIdentifier(const GroupIdentifierPtr& groupIdentifier) const;
    // The teachers' certificates a class trusts: those of its effective record, or the managed
    // configuration's when it has no record or the record no anchor array; each once, in no
    // particular order. Identifiers that give no certificate are logged and skipped.
    std::vector<std::shared_ptr<const Certificate>> trustedAnchorCertificatesForGroupIdentifier(
        const GroupIdentifierPtr& groupIdentifier) const;
    // "<base student identifier>/<class identifier>"; none without a base identifier.
    std::optional<std::string> adHocUserIdentifierForCourseWithIdentifier(const GroupIdentifierPtr& groupIdentifier) const;
    // The student's user dictionary, in the profile's user form, for a class joined with this
    // student information.
    Value::Dictionary userDictionaryForCourseWithIdentifier(const GroupIdentifierPtr& groupIdentifier,
                                                            const Value::Dictionary& studentInformation) const;

    const std::shared_ptr<LRNCredentialCache>& credentialCache() const { return mCredentialCache; }

    // At start, before any request is served: deletes from kCredentialAccessGroup every item
    // (and every key an add left without its certificate) that no stored configuration names,
    // one line each. Named means: a data value anywhere in the managed configuration, the
    // auxiliary users and enrollment, the ad-hoc configuration (its identity and staged identity)
    // or the stored records (every class's anchors, tombstoned ones too) equals the item's
    // persistent identifier, or it is the resource identity in effect. When any of those files
    // is there but cannot be read, when an unreadable ad-hoc configuration was moved aside, or
    // when the group cannot be listed, nothing is deleted and one line says why. Answers how
    // many items were deleted.
    std::size_t removeUnreferencedCredentials();

    // --- Effective state, set by the recompute ---

    // Turns the stored state into the effective one: the configuration type, the identities, the
    // records of all classes (the built-ins first), the flags; rotates the ad-hoc identity; then
    // the profile-service pushes and the did-update notification, once. In ad-hoc operation on a
    // single-user device it runs again a day later, and any recompute restarts that day.
    //
    // The ad-hoc identity is rotated on the wall clock: a successor is staged once the current
    // identity has 183.5 days left (15,768,000 s + 86,400 s), and becomes current one day before
    // the current one expires, when a new successor is staged at once. The user default
    // "CERTIFICATE" forces either step: "stage" stages on every recompute that finds no staged
    // identity, "expire" swaps whenever there is one (any letter case). A rotation is put in force
    // only once the configuration naming it is written: the replaced identity is removed from the
    // store after that, and when the write fails the identities in use stay, and the next
    // recompute tries again.
    //
    // An ad-hoc configuration file that exists but cannot be read is moved aside, as
    // "AdHocConfiguration.plist.unreadable-<UTC time>", before a first configuration replaces it,
    // so that what it held (the student's identifier and classes) can still be recovered.
    void updateEffectiveConfiguration();

    // The effective managed configuration holds a real boolean YES under
    // kPWEDUScreenObservationPermissionModificationAllowedKey; absent or anything else is NO.
    bool screenObservationPermissionModificationAllowed() const;

    // OVKConfigurationType bits: 0 none, 1 managed, 2 ad hoc.
    std::uint64_t configurationType() const { return mConfigurationType; }
    // The identity the configuration type needs is there (always, with type 0).
    bool hasIdentities() const { return mHasIdentities; }
    bool allowTeacherAssistanceAutomatically() const { return mAllowTeacherAssistanceAutomatically; }
    // The managed identity is a teacher's (its first common name begins with "leader", in any
    // case) and the device is a shared one.
    bool isInstructorOnEDU() const { return mIsInstructorOnEDU; }
    const std::shared_ptr<const Identity>& managedIdentity() const { return mManagedIdentity; }
    const std::shared_ptr<const Identity>& adHocIdentity() const { return mAdHocIdentity; }
    const std::shared_ptr<const Identity>& stagedAdHocIdentity() const { return mStagedAdHocIdentity; }
    const std::optional<std::string>& adHocBaseUserIdentifier() const { return mAdHocBaseUserIdentifier; }
    const std::optional<Value::Dictionary>& adHocDefaultStudentInformation() const { return mAdHocDefaultStudentInformation; }
    // The managed configuration's teacher anchors; none outside managed operation, so that a
    // former organization's teachers are no longer trusted.
    const std::optional<std::vector<Value::Data>>& managedAnchorPersistentIDs() const { return mManagedAnchorPersistentIDs; }
    // The identity for downloading the managed configuration's resources: the payload's, else the
    // device-management file's (LRNProfileServiceBundle).
    const std::optional<Value::Data>& resourcePersistentID() const { return mResourcePersistentID; }
    const std::optional<UUID>& managedOrganizationUUID() const { return mManagedOrganizationUUID; }

    ~LRNConfigurationManager() override;

    std::string_view className() const override { return "LRNConfigurationManager"; }

    // The manager runs operations of its own on the background queue and never hands children
    // up: a call here is a fault, logged and otherwise ignored.
    void needsToEnqueueOperation(LRNTaskOperation& sender, const std::shared_ptr<RLYOperation>& operation) override;

    // --- The owner's contact card ---

    // The contact store's change handler: a sync 0.2 s later on the main run loop. Earlier ones
    // stay armed, and the first to run cancels the rest, so a burst of changes makes one sync,
    // 0.2 s after its first change.
    void contactStoreDidChange();
    // The sync: each visible ad-hoc class whose student is made from the owner's card, and differs
    // from the card now, is brought in line by a set-user-properties operation with the managed
    // local context on the background queue. A managed class is never changed here.
    void updateMeCardInfo();

private:
    // The keys of the stored files in their stores (the table above).
    static constexpr std::string_view kStudentConfigurationKey = "/Library/StudentConfiguration.plist";
    static constexpr std::string_view kAuxiliaryUsersKey = "/Library/AuxiliaryUsers.plist";
    static constexpr std::string_view kAuxiliaryEnrollmentKey = "/Library/AuxiliaryEnrollment.plist";
    static constexpr std::string_view kAdHocConfigurationKey = "AdHocConfiguration.plist";
    static constexpr std::string_view kAdHocEnrollmentRecordsKey = "AdHocEnrollmentRecords.plist";
    // What the name of an unreadable ad-hoc configuration moved aside has after the file's own.
    static constexpr std::string_view kMovedAsideUnreadableInfix = ".unreadable-";

    struct StudentIdentity {
        std::shared_ptr<const Identity> identity;
        Value::Data persistentID;
    };

    LRNConfigurationManager() = default;
    void observeContactStore();
    void setUp(std::shared_ptr<LRNConfigurationDataStoreProtocol> systemDataStore,
               std::shared_ptr<LRNConfigurationDataStoreProtocol> userDataStore,
               std::shared_ptr<OVKKeyedDataStoreProtocol> userImageStore, std::shared_ptr<OVKCredentialStoreUtility> credentialStoreUtility);

    // The two branches of the recompute; each answers the configuration type and the records
    // of its configuration.
    std::uint64_t updateManagedConfiguration(const Value::Dictionary& configuration, RecordsByGroupIdentifier& records);
    std::uint64_t updateAdHocConfiguration(RecordsByGroupIdentifier& records);
    // The stored ad-hoc configuration, or on a first run the default one, once written.
    std::optional<Value::Dictionary> adHocConfigurationForRecompute();
    // True when no file is in the way of a first configuration: there is none, or an unreadable
    // one was moved aside.
    bool moveUnreadableAdHocConfigurationAside();
    // Stages, swaps and writes as the identities' dates (and the "CERTIFICATE" default) ask.
    void rotateAdHocIdentity(const Value::Dictionary& configuration, const std::shared_ptr<const Identity>& current,
                             const std::shared_ptr<const Identity>& staged);
    void scheduleDailyUpdate();
    // The profile-service pushes that follow every recompute, queued in order on
    // mWardendUpdateQueue. The student role is on while any class is visible. The default
    // permissions: a managed class allows every feature without asking (forced unprompted
    // screen observation unless the managed configuration lets the student change it); any other
    // class allows opening apps and links and keeps the student's other choices; in managed
    // operation without that allowance, observing the screen is allowed device-wide. Each push
    // is followed by the permissions-changed notification on the main thread.
    void updateStudentRoleEnabledState();
    void updateDefaultPermissions();
    void postConfigurationChangeNotification();

    // The managed configuration's parts.
    std::optional<Value::Data> resourceIdentityPersistentIDInConfiguration(const Value::Dictionary& configuration) const;
    static bool isInstructorCertificate(const std::shared_ptr<const Identity>& identity);
    std::optional<Value::Dictionary> defaultUserDictionaryForProfileConfiguration(const Value::Dictionary& configuration) const;
    static std::optional<Value::Dictionary> userDictionaryWithQuillonID(std::string_view quillonID, const Value::Dictionary& configuration);
    static std::optional<Value::Dictionary> userDictionaryWithIdentifier(const std::optional<std::string>& userIdentifier,
                                                                         const Value::Dictionary& configuration);
    std::optional<Value::Dictionary> studentInformationForProfileConfiguration(const Value::Dictionary& configuration) const;
    RecordsByGroupIdentifier enrollmentRecordsByGroupIdentifierInConfiguration(const Value::Dictionary& configuration) const;

    // Through the cache, then the store (whose answer the cache keeps); none for no identifier.
    std::shared_ptr<const Identity> identityWithPersistentID(const Value* persistentID) const;
    std::shared_ptr<const Certificate> certificateWithPersistentID(const Value::Data& persistentID) const;
    // Out of the store and the cache.
    bool removeCredentialWithPersistentID(const Value::Data& persistentID);

    // A new ad-hoc student identity, "member: <student identifier> <new UUID>", added to the
    // daemon's access group; none (logged) when either step fails.
    std::optional<StudentIdentity> createStudentIdentityWithStudentIdentifier(std::string_view studentIdentifier);

    // The dictionary under the key of a store; none (logged with the store and key) when the
    // file holds another kind.
    std::optional<Value::Dictionary> storedDictionary(const LRNConfigurationDataStoreProtocol& store, std::string_view key) const;
    // The end of the three record operations: the recompute, then the file write's outcome as
    // their answer.
    bool finishEnrollmentRecordChange(bool written, ErrorPtr* error);
    void removeStaleStudentImagesWithOldEnrollmentRecords(const RecordsByGroupIdentifier& oldRecords,
                                                          const RecordsByGroupIdentifier& newRecords);
    void removeUnusedAnchorCertificates(const LRNControlGroupEnrollmentRecord::PersistentIDs& candidates,
                                        const RecordsByGroupIdentifier& remainingRecords);

    std::shared_ptr<LRNConfigurationDataStoreProtocol> mSystemDataStore;
    std::shared_ptr<LRNConfigurationDataStoreProtocol> mUserDataStore;
    std::shared_ptr<OVKKeyedDataStoreProtocol> mUserImageStore;
    std::shared_ptr<OVKCredentialStoreUtility> mCredentialStoreUtility;
    std::shared_ptr<LRNCredentialCache> mCredentialCache;
    std::shared_ptr<SerialQueue> mWardendUpdateQueue;
    NotificationCenter::ObserverToken mContactStoreObserver;

    std::optional<std::string> mActiveUserIdentifier;

    // Effective state.
    std::uint64_t mConfigurationType = 0;
    bool mHasIdentities = false;
    bool mAllowTeacherAssistanceAutomatically = false;
    bool mIsInstructorOnEDU = false;
    std::shared_ptr<const Identity> mManagedIdentity;
    std::shared_ptr<const Identity> mAdHocIdentity;
    std::shared_ptr<const Identity> mStagedAdHocIdentity;
    std::optional<std::string> mAdHocBaseUserIdentifier;
    std::optional<Value::Dictionary> mAdHocDefaultStudentInformation;
    std::optional<std::vector<Value::Data>> mManagedAnchorPersistentIDs;
    std::optional<Value::Data> mResourcePersistentID;
    std::optional<UUID> mManagedOrganizationUUID;
    RecordsByGroupIdentifier mGroupEnrollmentRecordsByGroupIdentifier;
};
