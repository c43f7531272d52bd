#include "daemon/configuration/LRNControlGroupEnrollmentRecord.h"

#include <cstdio>
#include <functional>
#include <utility>

#include "platform/foundation/Codable.h"
#include "platform/foundation/PropertyList.h"

namespace {

// The dictionary form.
constexpr std::string_view kGroupIdentifierKey = "GroupIdentifier";
constexpr std::string_view kGroupDisplayNameKey = "GroupDisplayName";
constexpr std::string_view kGroupDescriptionKey = "GroupDescription";
constexpr std::string_view kGroupUserKey = "GroupUser";
constexpr std::string_view kInstructorsByIdentifierKey = "InstructorsByIdentifier";
constexpr std::string_view kAnchorCertificatePersistentIDsKey = "AnchorCertificatePersistentIDs";
constexpr std::string_view kTombstonedKey = "Tombstoned";

// The archive form.
constexpr std::string_view kArchiveGroupIdentifierKey = "groupIdentifier";
constexpr std::string_view kArchiveGroupNameKey = "groupName";
constexpr std::string_view kArchiveGroupDescriptionKey = "groupDescription";
constexpr std::string_view kArchiveInstructorsKey = "instructorsByIdentifier";
constexpr std::string_view kArchiveAnchorsKey = "trustedAnchorCertificatePersistentIDs";
constexpr std::string_view kArchiveManagedKey = "managed";
constexpr std::string_view kArchiveHiddenKey = "hidden";

// Flags as other writers of property lists store them: a boolean, or a number that is not zero.
std::optional<bool> flagValue(const Value& value)
{
    if (auto flag = value.boolean()) return flag;
    if (auto number = value.number()) return *number != 0;
    return std::nullopt;
}

std::string stringOrNull(const std::optional<std::string>& text)
{
    return text ? *text : "(null)";
}

ErrorPtr archiveError(std::string_view key, std::string message)
{
    std::string description = std::string(LRNControlGroupEnrollmentRecord::kClassName) + "." + std::string(key) + ": " + message;
    return Error::make(std::string(kCodingErrorDomain), kCodingErrorWrongKind,
                       {{std::string(kErrorLocalizedDescriptionKey), Value(std::move(description))},
                        {std::string(kCodingClassNameKey), Value(LRNControlGroupEnrollmentRecord::kClassName)},
                        {std::string(kCodingKeyPathKey), Value(key)}});
}

ErrorPtr wrongKindError(std::string_view key, std::string_view expected, const Value& found)
{
    return archiveError(key, "expected " + std::string(expected) + ", found " + std::string(Value::kindName(found.kind())));
}

}  // namespace

bool LRNControlGroupEnrollmentRecord::GroupIdentifierLess::operator()(const GroupIdentifierPtr& a,
                                                                      const GroupIdentifierPtr& b) const
{
    if (!a || !b) return !a && b;
    if (a->organizationUUID() != b->organizationUUID()) return a->organizationUUID() < b->organizationUUID();
    return a->groupID() < b->groupID();
}

std::shared_ptr<LRNControlGroupEnrollmentRecord> LRNControlGroupEnrollmentRecord::make(
    GroupIdentifierPtr groupIdentifier, std::optional<std::string> groupName, std::optional<std::string> groupDescription,
    InstructorsByIdentifier instructorsByIdentifier, std::optional<PersistentIDs> trustedAnchorCertificatePersistentIDs,
    std::shared_ptr<OVKUser> groupUser, bool tombstoned, bool managed, bool hidden)
{
    std::shared_ptr<LRNControlGroupEnrollmentRecord> record(new LRNControlGroupEnrollmentRecord());
    record->mGroupIdentifier = std::move(groupIdentifier);
    record->mGroupName = std::move(groupName);
    record->mGroupDescription = std::move(groupDescription);
    record->mInstructorsByIdentifier = std::move(instructorsByIdentifier);
    record->mTrustedAnchorCertificatePersistentIDs = std::move(trustedAnchorCertificatePersistentIDs);
    record->mGroupUser = std::move(groupUser);
    record->mTombstoned = tombstoned;
    record->mManaged = managed;
    record->mHidden = hidden;
    return record;
}

std::shared_ptr<LRNControlGroupEnrollmentRecord> LRNControlGroupEnrollmentRecord::makeWithDictionary(
    const Value::Dictionary& dictionary, bool managed, bool hidden)
{
    auto entry = [&](std::string_view key) -> const Value* {
        auto it = dictionary.find(key);
        return it == dictionary.end() ? nullptr : &it->second;
    };
    const Value* identifierValue = entry(kGroupIdentifierKey);
    const Value* nameValue = entry(kGroupDisplayNameKey);
    const Value* anchorsValue = entry(kAnchorCertificatePersistentIDsKey);
    if (!identifierValue || !identifierValue->isString()) return nullptr;
    if (!nameValue || !nameValue->isString()) return nullptr;
    if (!anchorsValue || !anchorsValue->isArray()) return nullptr;
    GroupIdentifierPtr identifier = GVFControlGroupIdentifier::fromString(*identifierValue->string());
    if (!identifier) return nullptr;

    PersistentIDs anchors;
    for (const Value& element : *anchorsValue->array())
        if (const Value::Data* persistentID = element.data()) anchors.push_back(*persistentID);

    std::optional<std::string> description;
    if (const Value* value = entry(kGroupDescriptionKey); value && value->isString()) description = *value->string();

    std::shared_ptr<OVKUser> groupUser;
    if (const Value* value = entry(kGroupUserKey); value && value->isDictionary())
        groupUser = OVKUser::makeWithDictionary(*value->dictionary());

    InstructorsByIdentifier instructors;
    if (const Value* value = entry(kInstructorsByIdentifierKey); value && value->isDictionary()) {
        for (const auto& [userIdentifier, teacher] : *value->dictionary()) {
            if (!teacher.isDictionary()) continue;
            if (auto user = OVKUser::makeWithDictionary(*teacher.dictionary())) instructors.emplace(userIdentifier, std::move(user));
        }
    }

    bool tombstoned = false;
    if (const Value* value = entry(kTombstonedKey)) tombstoned = flagValue(*value).value_or(false);

    return make(std::move(identifier), *nameValue->string(), std::move(description), std::move(instructors),
                std::move(anchors), std::move(groupUser), tombstoned, managed, hidden);
}

Value::Dictionary LRNControlGroupEnrollmentRecord::dictionaryValue() const
{
    Value::Dictionary dictionary;
    if (mGroupIdentifier) dictionary.emplace(kGroupIdentifierKey, Value(mGroupIdentifier->stringValue()));
    if (mGroupName) dictionary.emplace(kGroupDisplayNameKey, Value(*mGroupName));
    if (mGroupDescription) dictionary.emplace(kGroupDescriptionKey, Value(*mGroupDescription));
    if (mGroupUser) dictionary.emplace(kGroupUserKey, Value(mGroupUser->dictionaryValue()));
    Value::Dictionary instructors;
    for (const auto& [userIdentifier, teacher] : mInstructorsByIdentifier)
        if (teacher) instructors.emplace(userIdentifier, Value(teacher->dictionaryValue()));
    dictionary.emplace(kInstructorsByIdentifierKey, Value(std::move(instructors)));
    if (mTrustedAnchorCertificatePersistentIDs) {
        Value::Array anchors(mTrustedAnchorCertificatePersistentIDs->begin(), mTrustedAnchorCertificatePersistentIDs->end());
        dictionary.emplace(kAnchorCertificatePersistentIDsKey, Value(std::move(anchors)));
    }
    dictionary.emplace(kTombstonedKey, Value(mTombstoned));
    return dictionary;
}

std::optional<Value::Data> LRNControlGroupEnrollmentRecord::archivedData(ErrorPtr* error) const
{
    Value::Dictionary archive;
    if (mGroupIdentifier) archive.emplace(kArchiveGroupIdentifierKey, Value(mGroupIdentifier->encode()));
    if (mGroupName) archive.emplace(kArchiveGroupNameKey, Value(*mGroupName));
    if (mGroupDescription) archive.emplace(kArchiveGroupDescriptionKey, Value(*mGroupDescription));
    Value::Dictionary instructors;
    for (const auto& [userIdentifier, teacher] : mInstructorsByIdentifier)
        if (teacher) instructors.emplace(userIdentifier, Value(teacher->encode()));
    archive.emplace(kArchiveInstructorsKey, Value(std::move(instructors)));
    if (mTrustedAnchorCertificatePersistentIDs) {
        Value::Array anchors(mTrustedAnchorCertificatePersistentIDs->begin(), mTrustedAnchorCertificatePersistentIDs->end());
        archive.emplace(kArchiveAnchorsKey, Value(std::move(anchors)));
    }
    archive.emplace(kArchiveManagedKey, Value(mManaged));
    archive.emplace(kArchiveHiddenKey, Value(mHidden));
    return PropertyList::writeBinary(Value(std::move(archive)), error);
}

std::shared_ptr<LRNControlGroupEnrollmentRecord> LRNControlGroupEnrollmentRecord::makeWithArchivedData(
    std::span<const std::uint8_t> data, ErrorPtr* error)
{
    std::optional<Value> root = PropertyList::readBinary(data, error);
    if (!root) return nullptr;
    const Value::Dictionary* archive = root->dictionary();
    if (!archive) {
        setError(error, wrongKindError("", "a dictionary", *root));
        return nullptr;
    }
    auto fail = [&](ErrorPtr failure) {
        setError(error, std::move(failure));
        return nullptr;
    };
    std::shared_ptr<LRNControlGroupEnrollmentRecord> record(new LRNControlGroupEnrollmentRecord());

    const Value* identifierValue = root->find(kArchiveGroupIdentifierKey);
    if (!identifierValue) return fail(archiveError(kArchiveGroupIdentifierKey, "missing"));
    if (!identifierValue->isDictionary()) return fail(wrongKindError(kArchiveGroupIdentifierKey, "a dictionary", *identifierValue));
    auto identifier = std::make_shared<GVFControlGroupIdentifier>();
    if (!identifier->decode(*identifierValue->dictionary(), error)) return nullptr;
    record->mGroupIdentifier = std::move(identifier);

    for (auto [key, member] : {std::pair{kArchiveGroupNameKey, &LRNControlGroupEnrollmentRecord::mGroupName},
                               std::pair{kArchiveGroupDescriptionKey, &LRNControlGroupEnrollmentRecord::mGroupDescription}}) {
        const Value* value = root->find(key);
        if (!value) continue;
        if (!value->isString()) return fail(wrongKindError(key, "a string", *value));
        (*record).*member = *value->string();
    }

    if (const Value* value = root->find(kArchiveInstructorsKey)) {
        if (!value->isDictionary()) return fail(wrongKindError(kArchiveInstructorsKey, "a dictionary", *value));
        for (const auto& [userIdentifier, teacher] : *value->dictionary()) {
            std::string keyPath = std::string(kArchiveInstructorsKey) + "." + userIdentifier;
            if (!teacher.isDictionary()) return fail(wrongKindError(keyPath, "a dictionary", teacher));
            auto user = std::make_shared<OVKUser>();
            if (!user->decode(*teacher.dictionary(), error)) return nullptr;
            record->mInstructorsByIdentifier.emplace(userIdentifier, std::move(user));
        }
    }

    if (const Value* value = root->find(kArchiveAnchorsKey)) {
        if (!value->isArray()) return fail(wrongKindError(kArchiveAnchorsKey, "an array", *value));
        PersistentIDs anchors;
        for (const Value& element : *value->array()) {
            if (!element.isData()) return fail(wrongKindError(kArchiveAnchorsKey, "data", element));
            anchors.push_back(*element.data());
        }
        record->mTrustedAnchorCertificatePersistentIDs = std::move(anchors);
    }

    for (auto [key, member] : {std::pair{kArchiveManagedKey, &LRNControlGroupEnrollmentRecord::mManaged},
                               std::pair{kArchiveHiddenKey, &LRNControlGroupEnrollmentRecord::mHidden}}) {
        const Value* value = root->find(key);
        if (!value) continue;
        std::optional<bool> flag = flagValue(*value);
        if (!flag) return fail(wrongKindError(key, "a number", *value));
        (*record).*member = *flag;
    }
    return record;
}

std::shared_ptr<LRNControlGroupEnrollmentRecord> LRNControlGroupEnrollmentRecord::managedLMQEnrollmentRecord()
{
    return make(GVFControlGroupIdentifier::ovk_managedLMQGroupIdentifier(), "ManagedLMQ", "ManagedLMQ", {}, PersistentIDs(),
                std::make_shared<OVKUser>(), false, true, true);
}

std::shared_ptr<LRNControlGroupEnrollmentRecord> LRNControlGroupEnrollmentRecord::adHocLMQEnrollmentRecord()
{
    return make(GVFControlGroupIdentifier::ovk_adHocLMQGroupIdentifier(), "AdHocLMQ", "AdHocLMQ", {}, PersistentIDs(),
                std::make_shared<OVKUser>(), false, false, true);
}

std::shared_ptr<LRNControlGroupEnrollmentRecord> LRNControlGroupEnrollmentRecord::copy() const
{
    InstructorsByIdentifier instructors;
    for (const auto& [userIdentifier, teacher] : mInstructorsByIdentifier)
        instructors.emplace(userIdentifier, teacher ? teacher->copy() : nullptr);
    return make(mGroupIdentifier, mGroupName, mGroupDescription, std::move(instructors), mTrustedAnchorCertificatePersistentIDs,
                mGroupUser ? mGroupUser->copy() : nullptr, mTombstoned, mManaged, mHidden);
}

bool LRNControlGroupEnrollmentRecord::isEqualToEnrollmentRecord(const LRNControlGroupEnrollmentRecord* other) const
{
    if (!other) return false;
    if (other == this) return true;
    auto sameObject = [](const auto& a, const auto& b) { return a == b || (a && b && a->isEqual(*b)); };
    if (!sameObject(mGroupIdentifier, other->mGroupIdentifier)) return false;
    if (mGroupName != other->mGroupName || mGroupDescription != other->mGroupDescription) return false;
    if (!sameObject(mGroupUser, other->mGroupUser)) return false;
    if (mInstructorsByIdentifier.size() != other->mInstructorsByIdentifier.size()) return false;
    for (auto i = mInstructorsByIdentifier.begin(), j = other->mInstructorsByIdentifier.begin();
         i != mInstructorsByIdentifier.end(); ++i, ++j)
        if (i->first != j->first || !sameObject(i->second, j->second)) return false;
    if (mTrustedAnchorCertificatePersistentIDs != other->mTrustedAnchorCertificatePersistentIDs) return false;
    return mManaged == other->mManaged && mHidden == other->mHidden;
}

bool LRNControlGroupEnrollmentRecord::isEqual(const Object& other) const
{
    const auto* record = dynamic_cast<const LRNControlGroupEnrollmentRecord*>(&other);
    return isEqualToEnrollmentRecord(record);
}

std::size_t LRNControlGroupEnrollmentRecord::hash() const
{
    std::size_t identifierHash = mGroupIdentifier ? mGroupIdentifier->hash() : 0;
    std::size_t nameHash = mGroupName ? std::hash<std::string>{}(*mGroupName) : 0;
    return identifierHash ^ nameHash ^ (mManaged ? 1 : 0);
}

std::string LRNControlGroupEnrollmentRecord::description() const
{
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    return "<" + std::string(className()) + ": " + address + " { identifier = " +
           (mGroupIdentifier ? mGroupIdentifier->stringValue() : std::string("(null)")) + ", name = " + stringOrNull(mGroupName) +
           ", user = " + stringOrNull(mGroupUser ? mGroupUser->displayName : std::nullopt) + ", managed = " + (mManaged ? "1" : "0") +
           " }>";
}
