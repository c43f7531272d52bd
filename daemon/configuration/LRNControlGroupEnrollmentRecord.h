#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"
#include "platform/orvellakit/management/GVFControlGroupIdentifier.h"
#include "platform/orvellakit/product/OVKUser.h"

// The student's enrollment in one class: every class the daemon knows (from the managed
// configuration, joined through an invitation, or one of the two built-in local-client classes)
// is one record, found by its group identifier. A record is visible (listed as a course, counted
// as enrolled) when it is neither tombstoned nor hidden.
//
// Dictionary form, the stored one (managed and hidden are never part of it; the reader supplies
// them):
//   "GroupIdentifier"                 string form of the identifier          always; required
//   "GroupDisplayName"                the name                               when set; required
//   "GroupDescription"                the description                        when set
//   "GroupUser"                       the group user's dictionary form       when set
//   "InstructorsByIdentifier"         user identifier -> teacher's form      always (maybe empty)
//   "AnchorCertificatePersistentIDs"  array of data                          when held; required
//   "Tombstoned"                      boolean                                always; absent = NO
//
// Archive form: the binary property list of {"groupIdentifier", "groupName", "groupDescription",
// "instructorsByIdentifier", "trustedAnchorCertificatePersistentIDs", "managed", "hidden"}, the
// identifier and the teachers in their coded forms. It carries neither the group user nor the
// tombstoned flag. A value of another kind than its key allows makes the archive unreadable.
class LRNControlGroupEnrollmentRecord final : public Object {
public:
    static constexpr std::string_view kClassName = "LRNControlGroupEnrollmentRecord";

    using GroupIdentifierPtr = std::shared_ptr<const GVFControlGroupIdentifier>;
    using InstructorsByIdentifier = std::map<std::string, std::shared_ptr<OVKUser>, std::less<>>;
    using PersistentIDs = std::vector<Value::Data>;

    // Orders group identifiers by value, so that records can be kept in tables by identifier.
    struct GroupIdentifierLess {
        bool operator()(const GroupIdentifierPtr& a, const GroupIdentifierPtr& b) const;
    };
    using RecordsByGroupIdentifier =
        std::map<GroupIdentifierPtr, std::shared_ptr<LRNControlGroupEnrollmentRecord>, GroupIdentifierLess>;

    // The designated initialiser; the group user is shared with the caller, the rest is copied.
    static std::shared_ptr<LRNControlGroupEnrollmentRecord> make(
        GroupIdentifierPtr groupIdentifier, std::optional<std::string> groupName, std::optional<std::string> groupDescription,
        InstructorsByIdentifier instructorsByIdentifier, std::optional<PersistentIDs> trustedAnchorCertificatePersistentIDs,
        std::shared_ptr<OVKUser> groupUser, bool tombstoned, bool managed, bool hidden);

    // A record from its dictionary form, or nullptr when the identifier is not a string, the name
    // is not a string, the anchors are not an array, or the identifier does not parse. Teacher
    // entries that give no user are dropped.
    static std::shared_ptr<LRNControlGroupEnrollmentRecord> makeWithDictionary(const Value::Dictionary& dictionary,
                                                                               bool managed, bool hidden);
    // A record from its archive form, or nullptr with the reason.
    static std::shared_ptr<LRNControlGroupEnrollmentRecord> makeWithArchivedData(std::span<const std::uint8_t> data,
                                                                                 ErrorPtr* error);

    // New instances of the two built-in local-client records, on every call.
    static std::shared_ptr<LRNControlGroupEnrollmentRecord> managedLMQEnrollmentRecord();
    static std::shared_ptr<LRNControlGroupEnrollmentRecord> adHocLMQEnrollmentRecord();

    Value::Dictionary dictionaryValue() const;
    // Fails only for a teacher whose user source cannot be put in a property list.
    std::optional<Value::Data> archivedData(ErrorPtr* error) const;

    // A new record with a fresh group user and fresh teachers and the same flags. It is made
    // member by member, so that a record without a name or without anchors (a managed class whose
    // payload has none) copies like any other.
    std::shared_ptr<LRNControlGroupEnrollmentRecord> copy() const;

    const GroupIdentifierPtr& groupIdentifier() const { return mGroupIdentifier; }
    void setGroupIdentifier(GroupIdentifierPtr groupIdentifier) { mGroupIdentifier = std::move(groupIdentifier); }
    const std::optional<std::string>& groupName() const { return mGroupName; }
    void setGroupName(std::optional<std::string> groupName) { mGroupName = std::move(groupName); }
    const std::optional<std::string>& groupDescription() const { return mGroupDescription; }
    void setGroupDescription(std::optional<std::string> groupDescription) { mGroupDescription = std::move(groupDescription); }
    const std::shared_ptr<OVKUser>& groupUser() const { return mGroupUser; }
    void setGroupUser(std::shared_ptr<OVKUser> groupUser) { mGroupUser = std::move(groupUser); }
    const InstructorsByIdentifier& instructorsByIdentifier() const { return mInstructorsByIdentifier; }
    void setInstructorsByIdentifier(InstructorsByIdentifier instructors) { mInstructorsByIdentifier = std::move(instructors); }
    const std::optional<PersistentIDs>& trustedAnchorCertificatePersistentIDs() const { return mTrustedAnchorCertificatePersistentIDs; }
    void setTrustedAnchorCertificatePersistentIDs(std::optional<PersistentIDs> persistentIDs)
    {
        mTrustedAnchorCertificatePersistentIDs = std::move(persistentIDs);
    }
    bool isManaged() const { return mManaged; }
    void setManaged(bool managed) { mManaged = managed; }
    bool isHidden() const { return mHidden; }
    void setHidden(bool hidden) { mHidden = hidden; }
    bool isTombstoned() const { return mTombstoned; }
    void setTombstoned(bool tombstoned) { mTombstoned = tombstoned; }
    // Neither tombstoned nor hidden.
    bool isVisible() const { return !mTombstoned && !mHidden; }

    // Identifier, name, description, group user, teachers and anchors (each both absent or equal),
    // then managed and hidden. The tombstoned flag is not compared.
    bool isEqualToEnrollmentRecord(const LRNControlGroupEnrollmentRecord* other) const;

    std::string_view className() const override { return kClassName; }
    // "<LRNControlGroupEnrollmentRecord: 0x… { identifier = …, name = …, user = <display name>, managed = 0|1 }>"
    std::string description() const override;
    bool isEqual(const Object& other) const override;
    // The identifier's hash ^ the name's ^ managed's: equal records hash alike whatever their
    // hidden and tombstoned flags.
    std::size_t hash() const override;

private:
    LRNControlGroupEnrollmentRecord() = default;

    GroupIdentifierPtr mGroupIdentifier;
    std::optional<std::string> mGroupName;
    std::optional<std::string> mGroupDescription;
    std::shared_ptr<OVKUser> mGroupUser;
    InstructorsByIdentifier mInstructorsByIdentifier;
    std::optional<PersistentIDs> mTrustedAnchorCertificatePersistentIDs;
    bool mManaged = false;
    bool mHidden = false;
    bool mTombstoned = false;
};
