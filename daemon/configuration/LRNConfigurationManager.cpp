#include "daemon/configuration/LRNConfigurationManager.h"

#include <algorithm>
#include <utility>

#include "daemon/configuration/FileManagerAdditions.h"
#include "daemon/configuration/LRNFileBackedDirectoryDataStore.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/orvellakit/product/OVKConstants.h"
#include "platform/orvellakit/product/OVKError.h"
#include "platform/orvellakit/product/OVKFileBasedKeyedDataStore.h"
#include "platform/services/PWConstants.h"

namespace {

constexpr std::string_view kStudentConfigurationKey = "/Library/StudentConfiguration.plist";
constexpr std::string_view kAuxiliaryUsersKey = "/Library/AuxiliaryUsers.plist";
constexpr std::string_view kAuxiliaryEnrollmentKey = "/Library/AuxiliaryEnrollment.plist";
constexpr std::string_view kAdHocConfigurationKey = "AdHocConfiguration.plist";
constexpr std::string_view kAdHocEnrollmentRecordsKey = "AdHocEnrollmentRecords.plist";
constexpr std::string_view kUserImagesDirectoryName = "UserImages";

// The configuration interface's answer for a configuration or record that was not written.
constexpr std::int64_t kOVKErrorNotWritten = 7;
constexpr std::int64_t kOVKErrorInvalidParameter = 2;

const Value* entry(const Value::Dictionary& dictionary, std::string_view key)
{
    auto it = dictionary.find(key);
    return it == dictionary.end() ? nullptr : &it->second;
}

const std::string* stringEntry(const Value::Dictionary& dictionary, std::string_view key)
{
    const Value* value = entry(dictionary, key);
    return value ? value->string() : nullptr;
}

// The users of a managed configuration that are dictionaries.
std::vector<const Value::Dictionary*> usersOf(const Value::Dictionary& configuration)
{
    std::vector<const Value::Dictionary*> users;
    if (const Value* value = entry(configuration, kPWEDUUsersKey); value && value->isArray())
        for (const Value& user : *value->array())
            if (const Value::Dictionary* dictionary = user.dictionary()) users.push_back(dictionary);
    return users;
}

const Value::Dictionary* userWithIdentifier(const Value::Dictionary& configuration, std::string_view userIdentifier)
{
    for (const Value::Dictionary* user : usersOf(configuration)) {
        const std::string* identifier = stringEntry(*user, kPWEDUUserIdentifierKey);
        if (identifier && *identifier == userIdentifier) return user;
    }
    return nullptr;
}

// The anchor persistent identifiers a value holds, when it is an array.
void collectPersistentIDs(const Value* value, std::set<Value::Data>& into)
{
    if (!value || !value->isArray()) return;
    for (const Value& element : *value->array())
        if (const Value::Data* persistentID = element.data()) into.insert(*persistentID);
}

bool sameNumber(const Value& value, std::int64_t number)
{
    if (auto integer = value.integer()) return *integer == number;
    if (auto real = value.real()) return *real == static_cast<double>(number);
    return false;
}

}  // namespace

std::shared_ptr<LRNConfigurationManager> LRNConfigurationManager::sharedManager()
{
    // Never destroyed: the daemon and its operations may reach it until the process ends.
    static auto* manager = new std::shared_ptr<LRNConfigurationManager>(make(nullptr, nullptr, nullptr, nullptr));
    return *manager;
}

std::shared_ptr<LRNConfigurationManager> LRNConfigurationManager::make(
    std::shared_ptr<LRNConfigurationDataStoreProtocol> systemDataStore, std::shared_ptr<LRNConfigurationDataStoreProtocol> userDataStore,
    std::shared_ptr<OVKKeyedDataStoreProtocol> userImageStore, std::shared_ptr<OVKCredentialStoreUtility> credentialStoreUtility)
{
    std::shared_ptr<LRNConfigurationManager> manager(new LRNConfigurationManager());
    manager->setUp(std::move(systemDataStore), std::move(userDataStore), std::move(userImageStore), std::move(credentialStoreUtility));
    return manager;
}

void LRNConfigurationManager::setUp(std::shared_ptr<LRNConfigurationDataStoreProtocol> systemDataStore,
                                    std::shared_ptr<LRNConfigurationDataStoreProtocol> userDataStore,
                                    std::shared_ptr<OVKKeyedDataStoreProtocol> userImageStore,
                                    std::shared_ptr<OVKCredentialStoreUtility> credentialStoreUtility)
{
    mSystemDataStore = systemDataStore ? std::move(systemDataStore)
                                       : std::make_shared<LRNFileBackedDirectoryDataStore>(FileManagerAdditions::systemContainerURL());
    mUserDataStore = userDataStore ? std::move(userDataStore)
                                   : std::make_shared<LRNFileBackedDirectoryDataStore>(FileManagerAdditions::learnerdLibraryURL());
    if (userImageStore) {
        mUserImageStore = std::move(userImageStore);
    } else {
        std::optional<std::filesystem::path> library = FileManagerAdditions::learnerdLibraryURL();
        mUserImageStore = std::make_shared<OVKFileBasedKeyedDataStore>(
            library ? std::optional(*library / kUserImagesDirectoryName) : std::nullopt);
    }
    mCredentialStoreUtility = credentialStoreUtility ? std::move(credentialStoreUtility) : OVKCredentialStoreUtility::sharedUtility();
    // The credential cache, the profile-service queue, the contact store and its observation
    // join here, before the first recompute.
    updateEffectiveConfiguration();
}

// --- The recompute ---

void LRNConfigurationManager::updateEffectiveConfiguration()
{
    computeEffectiveConfiguration();
    postConfigurationChangeNotification();
}

void LRNConfigurationManager::computeEffectiveConfiguration()
{
    // The recompute of the effective configuration and its role-flag and permission pushes go
    // here; until then the effective fields stay empty.
}

void LRNConfigurationManager::postConfigurationChangeNotification()
{
    NotificationCenter::defaultCenter()->post(std::string(LRNConfigurationManagerDidUpdateConfigurationNotificationName));
}

// --- Stored configuration ---

std::optional<Value::Dictionary> LRNConfigurationManager::storedDictionary(const LRNConfigurationDataStoreProtocol& store,
                                                                           std::string_view key) const
{
    std::optional<Value> value = store.lrn_plistObjectForKey(key);
    if (!value) return std::nullopt;
    if (Value::Dictionary* dictionary = value->dictionary()) return std::move(*dictionary);
    Log::general().error("Ignoring %{public}@ in %{public}@: it holds %{public}@, not a dictionary", key, &store,
                         Value::kindName(value->kind()));
    return std::nullopt;
}

bool LRNConfigurationManager::setProfileConfiguration(const std::optional<Value::Dictionary>& configuration)
{
    bool written = mSystemDataStore->lrn_setPlistObject(configuration ? std::optional<Value>(*configuration) : std::nullopt,
                                                       kStudentConfigurationKey);
    // The auxiliary users belong to the managed configuration they were added to. When a new one
    // could not be written the old one stays, and so do its users.
    if (written || !configuration) {
        mSystemDataStore->lrn_setPlistObject(std::nullopt, kAuxiliaryUsersKey);
        mSystemDataStore->lrn_setPlistObject(std::nullopt, kAuxiliaryEnrollmentKey);
    }
    updateEffectiveConfiguration();
    return written;
}

std::optional<Value::Dictionary> LRNConfigurationManager::profileConfiguration() const
{
    return storedDictionary(*mSystemDataStore, kStudentConfigurationKey);
}

std::optional<Value::Dictionary> LRNConfigurationManager::effectiveProfileWarden() const
{
    Value::Dictionary warden = profileConfiguration().value_or(Value::Dictionary());
    Value::Dictionary auxiliaryUsers = auxiliaryUsersByIdentifier();
    if (!auxiliaryUsers.empty()) {
        Value::Array users;
        if (const Value* value = entry(warden, kPWEDUUsersKey); value && value->isArray()) users = *value->array();
        for (auto& [identifier, user] : auxiliaryUsers) users.push_back(std::move(user));
        warden.insert_or_assign(std::string(kPWEDUUsersKey), Value(std::move(users)));
    }
    if (warden.empty()) return std::nullopt;
    return warden;
}

bool LRNConfigurationManager::setAdHocConfiguration(const Value::Dictionary& configuration)
{
    if (!writeAdHocConfiguration(configuration)) return false;
    updateEffectiveConfiguration();
    return true;
}

std::optional<Value::Dictionary> LRNConfigurationManager::adHocConfiguration() const
{
    std::optional<Value::Dictionary> configuration = storedDictionary(*mUserDataStore, kAdHocConfigurationKey);
    if (configuration && (mConfigurationType & OVKConfigurationTypeManaged)) {
        if (mAdHocDefaultStudentInformation)
            configuration->insert_or_assign(std::string(kOVKAdHocConfigurationDefaultStudentInformationKey),
                                            Value(*mAdHocDefaultStudentInformation));
        else
            configuration->erase(std::string(kOVKAdHocConfigurationDefaultStudentInformationKey));
    }
    return configuration;
}

bool LRNConfigurationManager::writeAdHocConfiguration(const std::optional<Value::Dictionary>& configuration)
{
    if (!configuration) return mUserDataStore->lrn_setPlistObject(std::nullopt, kAdHocConfigurationKey);

    // An entry of another kind is no identifier: it is replaced like a missing one.
    const std::string* studentIdentifier = stringEntry(*configuration, kOVKAdHocConfigurationStudentIdentifierKey);
    const Value* persistentID = entry(*configuration, kOVKAdHocConfigurationStudentIdentityPersistentIDKey);
    if (studentIdentifier && persistentID && persistentID->isData())
        return mUserDataStore->lrn_setPlistObject(Value(*configuration), kAdHocConfigurationKey);

    std::string identifier = studentIdentifier ? *studentIdentifier : UUID::random().string();
    std::optional<StudentIdentity> identity = createStudentIdentityWithStudentIdentifier(identifier);
    if (!identity) return false;
    Value::Dictionary completed = *configuration;
    completed.insert_or_assign(std::string(kOVKAdHocConfigurationStudentIdentityPersistentIDKey), Value(identity->persistentID));
    completed.insert_or_assign(std::string(kOVKAdHocConfigurationStudentIdentifierKey), Value(identifier));
    return mUserDataStore->lrn_setPlistObject(Value(std::move(completed)), kAdHocConfigurationKey);
}

Value::Dictionary LRNConfigurationManager::defaultAdHocProfile()
{
    return {{std::string(kOVKAdHocConfigurationAutoAssistEnabledKey), Value(true)}};
}

void LRNConfigurationManager::setActiveUserIdentifier(std::optional<std::string> activeUserIdentifier)
{
    mActiveUserIdentifier = std::move(activeUserIdentifier);
    updateEffectiveConfiguration();
}

std::optional<LRNConfigurationManager::StudentIdentity> LRNConfigurationManager::createStudentIdentityWithStudentIdentifier(
    std::string_view studentIdentifier)
{
    ErrorPtr error;
    std::string commonName = "member: " + std::string(studentIdentifier) + " " + UUID::random().string();
    std::shared_ptr<const Identity> identity = mCredentialStoreUtility->createIdentityWithCommonName(commonName, &error);
    if (!identity) {
        Log::general().error("Failed to create ad-hoc identity: %{public}@", error);
        return std::nullopt;
    }
    std::optional<Value::Data> persistentID = mCredentialStoreUtility->addItem(*identity, kCredentialAccessGroup, &error);
    if (!persistentID) {
        Log::general().error("Failed to add ad-hoc identity to the credential store");
        return std::nullopt;
    }
    return StudentIdentity{std::move(identity), std::move(*persistentID)};
}

// --- Effective records ---

LRNConfigurationManager::RecordPtr LRNConfigurationManager::enrollmentRecordWithIdentifier(const GroupIdentifierPtr& groupIdentifier) const
{
    auto it = mGroupEnrollmentRecordsByGroupIdentifier.find(groupIdentifier);
    return it == mGroupEnrollmentRecordsByGroupIdentifier.end() ? nullptr : it->second;
}

std::vector<LRNConfigurationManager::RecordPtr> LRNConfigurationManager::groupEnrollmentRecords() const
{
    std::vector<RecordPtr> records;
    for (const auto& [identifier, record] : mGroupEnrollmentRecordsByGroupIdentifier) records.push_back(record);
    return records;
}

std::vector<LRNConfigurationManager::RecordPtr> LRNConfigurationManager::visibleGroupEnrollmentRecords() const
{
    std::vector<RecordPtr> records;
    for (const auto& [identifier, record] : mGroupEnrollmentRecordsByGroupIdentifier)
        if (record->isVisible()) records.push_back(record);
    return records;
}

LRNConfigurationManager::GroupIdentifierSet LRNConfigurationManager::enrolledControlGroupIdentifiers() const
{
    GroupIdentifierSet identifiers;
    for (const auto& [identifier, record] : mGroupEnrollmentRecordsByGroupIdentifier) identifiers.insert(identifier);
    return identifiers;
}

std::set<UUID> LRNConfigurationManager::organizationUUIDs() const
{
    std::set<UUID> organizations;
    for (const auto& [identifier, record] : mGroupEnrollmentRecordsByGroupIdentifier)
        if (identifier && identifier->organizationUUID() != ovk_zerosUUID()) organizations.insert(identifier->organizationUUID());
    if (mManagedOrganizationUUID) organizations.insert(*mManagedOrganizationUUID);
    return organizations;
}

// --- Stored ad-hoc records ---

LRNConfigurationManager::RecordsByGroupIdentifier LRNConfigurationManager::adHocEnrollmentRecordsByGroupIdentifier() const
{
    RecordsByGroupIdentifier records;
    std::optional<Value::Dictionary> stored = storedDictionary(*mUserDataStore, kAdHocEnrollmentRecordsKey);
    if (!stored) return records;
    for (const auto& [key, value] : *stored) {
        RecordPtr record = value.isDictionary()
                               ? LRNControlGroupEnrollmentRecord::makeWithDictionary(*value.dictionary(), false, false)
                               : nullptr;
        if (!record) {
            Log::general().error("Ignoring the entry %{public}@ of %{public}@ in %{public}@: it is not an enrollment record", key,
                                 kAdHocEnrollmentRecordsKey, mUserDataStore);
            continue;
        }
        GroupIdentifierPtr identifier = record->groupIdentifier();
        records.insert_or_assign(std::move(identifier), std::move(record));
    }
    return records;
}

bool LRNConfigurationManager::setAdHocEnrollmentRecordsByGroupIdentifier(const RecordsByGroupIdentifier& records)
{
    RecordsByGroupIdentifier oldRecords = adHocEnrollmentRecordsByGroupIdentifier();
    Value::Dictionary stored;
    for (const auto& [identifier, record] : records)
        if (identifier && record) stored.insert_or_assign(identifier->stringValue(), Value(record->dictionaryValue()));
    if (!mUserDataStore->lrn_setPlistObject(Value(std::move(stored)), kAdHocEnrollmentRecordsKey)) return false;
    // Only now: while the old records are still on disk they must find their pictures.
    removeStaleStudentImagesWithOldEnrollmentRecords(oldRecords, records);
    return true;
}

void LRNConfigurationManager::removeStaleStudentImagesWithOldEnrollmentRecords(const RecordsByGroupIdentifier& oldRecords,
                                                                              const RecordsByGroupIdentifier& newRecords)
{
    for (const auto& [identifier, oldRecord] : oldRecords) {
        auto found = newRecords.find(identifier);
        const LRNControlGroupEnrollmentRecord* newRecord = found == newRecords.end() ? nullptr : found->second.get();

        const std::shared_ptr<OVKUser>& oldUser = oldRecord->groupUser();
        const OVKUser* newUser = newRecord ? newRecord->groupUser().get() : nullptr;
        if (oldUser && oldUser->imageIdentifier && (!newUser || newUser->imageIdentifier != oldUser->imageIdentifier)) {
            ErrorPtr error;
            if (!mUserImageStore->removeDataForKey(*oldUser->imageIdentifier, &error))
                Log::general().error("Failed to remove student image for enrollment record. Image identifier %{public}@. Error: %{public}@",
                                     *oldUser->imageIdentifier, error);
        }

        for (const auto& [userIdentifier, oldTeacher] : oldRecord->instructorsByIdentifier()) {
            if (!oldTeacher || !oldTeacher->imageIdentifier) continue;
            const OVKUser* newTeacher = nullptr;
            if (newRecord) {
                auto teacher = newRecord->instructorsByIdentifier().find(userIdentifier);
                if (teacher != newRecord->instructorsByIdentifier().end()) newTeacher = teacher->second.get();
            }
            if (newTeacher && newTeacher->imageIdentifier == oldTeacher->imageIdentifier) continue;
            ErrorPtr error;
            if (!mUserImageStore->removeDataForKey(*oldTeacher->imageIdentifier, &error))
                Log::general().error("Failed to remove instructor image for enrollment record. Image identifier %{public}@. Error: %{public}@",
                                     *oldTeacher->imageIdentifier, error);
        }
    }
}

bool LRNConfigurationManager::upsertEnrollmentRecord(const LRNControlGroupEnrollmentRecord& record, ErrorPtr* error)
{
    if (!LRNControlGroupEnrollmentRecord::makeWithDictionary(record.dictionaryValue(), false, false)) {
        setError(error, OVKErrorWithCodeAndUserInfo(kOVKErrorInvalidParameter, {{std::string(kOVKInvalidParameterErrorKey), Value("record")}}));
        return false;
    }
    RecordsByGroupIdentifier records = adHocEnrollmentRecordsByGroupIdentifier();
    records.insert_or_assign(record.groupIdentifier(), record.copy());
    return finishEnrollmentRecordChange(setAdHocEnrollmentRecordsByGroupIdentifier(records), error);
}

bool LRNConfigurationManager::tombstoneEnrollmentRecordForCourseWithIdentifier(const GroupIdentifierPtr& groupIdentifier,
                                                                               ErrorPtr* error)
{
    RecordsByGroupIdentifier records = adHocEnrollmentRecordsByGroupIdentifier();
    auto it = records.find(groupIdentifier);
    // Without a stored record there is nothing to change, and rewriting the file could only lose
    // what it holds that does not read as a record.
    bool written = true;
    if (it != records.end()) {
        it->second->setTombstoned(true);
        written = setAdHocEnrollmentRecordsByGroupIdentifier(records);
    }
    bool succeeded = finishEnrollmentRecordChange(written, error);
    // The usage statistics count logDidTombstoneCourse here.
    return succeeded;
}

bool LRNConfigurationManager::removeEnrollmentRecordWithIdentifier(const GroupIdentifierPtr& groupIdentifier, ErrorPtr* error)
{
    RecordsByGroupIdentifier records = adHocEnrollmentRecordsByGroupIdentifier();
    auto it = records.find(groupIdentifier);
    bool written = true;
    if (it != records.end()) {
        RecordPtr removed = it->second;
        records.erase(it);
        written = setAdHocEnrollmentRecordsByGroupIdentifier(records);
        // Not before: a record that is still stored keeps its anchors.
        if (written) removeUnusedAnchorCertificates(*removed, records);
    }
    bool succeeded = finishEnrollmentRecordChange(written, error);
    // The usage statistics count logDidDeleteCourse here.
    return succeeded;
}

void LRNConfigurationManager::removeUnusedAnchorCertificates(const LRNControlGroupEnrollmentRecord& removedRecord,
                                                             const RecordsByGroupIdentifier& remainingRecords)
{
    if (!removedRecord.trustedAnchorCertificatePersistentIDs()) return;
    // A record upserted from a managed class carries the managed configuration's anchors, which
    // stay while that configuration names them.
    std::set<Value::Data> inUse;
    for (const auto& [identifier, record] : remainingRecords)
        if (const auto& anchors = record->trustedAnchorCertificatePersistentIDs()) inUse.insert(anchors->begin(), anchors->end());
    if (mManagedAnchorPersistentIDs) inUse.insert(mManagedAnchorPersistentIDs->begin(), mManagedAnchorPersistentIDs->end());
    if (std::optional<Value::Dictionary> profile = profileConfiguration())
        collectPersistentIDs(entry(*profile, kPWEDUPayloadLeaderCertificateAnchorPersistentIDKey), inUse);

    for (const Value::Data& persistentID : *removedRecord.trustedAnchorCertificatePersistentIDs()) {
        if (inUse.contains(persistentID)) continue;
        if (!mCredentialStoreUtility->removeItemWithPersistentID(persistentID))
            Log::general().error("Failed to remove certificate with perisistentID %@",
                                 OVKCredentialStoreUtility::persistentIDString(persistentID));
    }
}

bool LRNConfigurationManager::finishEnrollmentRecordChange(bool written, ErrorPtr* error)
{
    updateEffectiveConfiguration();
    if (!written) setError(error, OVKErrorWithCodeAndUserInfo(kOVKErrorNotWritten));
    return written;
}

// --- Pictures ---

std::optional<std::string> LRNConfigurationManager::storeUserImageData(const Value::Data& data, ErrorPtr* error)
{
    std::string key = UUID::random().string();
    if (!mUserImageStore->setData(data, key, error)) return std::nullopt;
    return key;
}

std::optional<Value::Data> LRNConfigurationManager::userImageDataWithIdentifier(std::string_view identifier, ErrorPtr* error) const
{
    return mUserImageStore->dataForKey(identifier, error);
}

bool LRNConfigurationManager::deleteUserImageDataWithIdentifier(std::string_view identifier, ErrorPtr* error)
{
    return mUserImageStore->removeDataForKey(identifier, error);
}

// --- Auxiliary users ---

Value::Dictionary LRNConfigurationManager::auxiliaryUsersByIdentifier() const
{
    Value::Dictionary users = storedDictionary(*mSystemDataStore, kAuxiliaryUsersKey).value_or(Value::Dictionary());
    std::erase_if(users, [&](const auto& user) {
        if (user.second.isDictionary()) return false;
        Log::general().error("Ignoring the entry %{public}@ of %{public}@ in %{public}@: it is not a user dictionary", user.first,
                             kAuxiliaryUsersKey, mSystemDataStore);
        return true;
    });
    return users;
}

bool LRNConfigurationManager::setAuxiliaryUsers(const Value::Dictionary& usersByIdentifier)
{
    return mSystemDataStore->lrn_setPlistObject(Value(usersByIdentifier), kAuxiliaryUsersKey);
}

Value::Dictionary LRNConfigurationManager::auxiliaryEnrolledGroupsByUserIdentifier() const
{
    return storedDictionary(*mSystemDataStore, kAuxiliaryEnrollmentKey).value_or(Value::Dictionary());
}

bool LRNConfigurationManager::setAuxiliaryEnrolledGroupsByUserIdentifier(const Value::Dictionary& groupsByUserIdentifier)
{
    return mSystemDataStore->lrn_setPlistObject(Value(groupsByUserIdentifier), kAuxiliaryEnrollmentKey);
}

std::optional<Value::Dictionary> LRNConfigurationManager::userDictionaryWithIdentifier(std::string_view userIdentifier) const
{
    std::optional<Value::Dictionary> warden = effectiveProfileWarden();
    if (!warden) return std::nullopt;
    const Value::Dictionary* user = userWithIdentifier(*warden, userIdentifier);
    if (!user) return std::nullopt;
    return *user;
}

bool LRNConfigurationManager::upsertUserDictionary(const Value::Dictionary& userDictionary)
{
    const std::string* identifier = stringEntry(userDictionary, kPWEDUUserIdentifierKey);
    if (!identifier) return false;
    if (std::optional<Value::Dictionary> profile = profileConfiguration(); profile && userWithIdentifier(*profile, *identifier))
        return false;
    Value::Dictionary users = auxiliaryUsersByIdentifier();
    users.insert_or_assign(*identifier, Value(userDictionary));
    return setAuxiliaryUsers(users);
}

bool LRNConfigurationManager::addEnrolledControlGroupIdentifiers(const std::vector<GroupIdentifierPtr>& groupIdentifiers,
                                                                 std::string_view userIdentifier)
{
    Value::Dictionary enrollment = auxiliaryEnrolledGroupsByUserIdentifier();
    Value::Array groups;
    if (const Value* stored = entry(enrollment, userIdentifier); stored && stored->isArray()) groups = *stored->array();
    for (const GroupIdentifierPtr& identifier : groupIdentifiers) {
        if (!identifier) continue;
        Value group(identifier->stringValue());
        if (std::find(groups.begin(), groups.end(), group) == groups.end()) groups.push_back(std::move(group));
    }
    enrollment.insert_or_assign(std::string(userIdentifier), Value(std::move(groups)));
    return setAuxiliaryEnrolledGroupsByUserIdentifier(enrollment);
}

std::optional<std::string> LRNConfigurationManager::groupNameWithBeaconID(std::int64_t beaconID) const
{
    std::optional<Value::Dictionary> warden = effectiveProfileWarden();
    if (!warden) return std::nullopt;
    const Value* groups = entry(*warden, kPWEDUGroupsKey);
    if (!groups || !groups->isArray()) return std::nullopt;
    for (const Value& group : *groups->array()) {
        const Value::Dictionary* dictionary = group.dictionary();
        if (!dictionary) continue;
        const Value* beacon = entry(*dictionary, kPWEDUGroupBeaconIDKey);
        if (!beacon || !sameNumber(*beacon, beaconID)) continue;
        const std::string* name = stringEntry(*dictionary, kPWEDUGroupNameKey);
        return name ? *name : std::string();
    }
    return std::nullopt;
}
