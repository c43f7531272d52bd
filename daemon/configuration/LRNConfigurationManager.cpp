#include "daemon/configuration/LRNConfigurationManager.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <ctime>
#include <filesystem>
#include <utility>

#include "daemon/configuration/FileManagerAdditions.h"
#include "daemon/configuration/LRNFileBackedDirectoryDataStore.h"
#include "daemon/configuration/LRNProfileServiceBundle.h"
#include "platform/orvellakit/product/OVKUsageStatistics.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/orvellakit/product/OVKConstants.h"
#include "platform/orvellakit/product/OVKError.h"
#include "platform/orvellakit/product/OVKFileBasedKeyedDataStore.h"
#include "platform/services/PWConstants.h"
#include "platform/services/UserManager.h"

namespace {

constexpr std::string_view kUserImagesDirectoryName = "UserImages";

// The configuration interface's answer for a configuration or record that was not written.
constexpr std::int64_t kOVKErrorNotWritten = 7;
constexpr std::int64_t kOVKErrorInvalidParameter = 2;

// The daily recompute, a delayed perform of the manager under this name.
constexpr std::string_view kUpdateEffectiveConfigurationPerform = "updateEffectiveConfiguration";
constexpr double kDailyUpdateInterval = 86400;
// The identity rotation: a successor becomes current a day before the current identity expires,
// and is staged half a year before that.
constexpr double kSwapAheadOfExpiry = 86400;
constexpr double kStagingAheadOfSwap = 15768000;
// The user default that forces a step of the rotation: "stage" or "expire", any letter case.
constexpr std::string_view kCertificateOverrideDefault = "CERTIFICATE";
// A teacher's identity, by its first common name in lower case.
constexpr std::string_view kInstructorCommonNamePrefix = "leader";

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

// A boolean, or a number that is not 0; anything else (absent included) is NO.
bool booleanEntry(const Value::Dictionary& dictionary, std::string_view key)
{
    const Value* value = entry(dictionary, key);
    if (!value) return false;
    if (std::optional<bool> boolean = value->boolean()) return *boolean;
    std::optional<double> number = value->number();
    return number && *number != 0;
}

// The data elements of an array value; none when it is not an array.
std::optional<std::vector<Value::Data>> persistentIDsIn(const Value* value)
{
    if (!value || !value->isArray()) return std::nullopt;
    std::vector<Value::Data> persistentIDs;
    for (const Value& element : *value->array())
        if (const Value::Data* persistentID = element.data()) persistentIDs.push_back(*persistentID);
    return persistentIDs;
}

bool containsString(const Value* array, std::string_view string)
{
    if (!array || !array->isArray()) return false;
    return std::any_of(array->array()->begin(), array->array()->end(),
                       [&](const Value& element) { return element.string() && *element.string() == string; });
}

bool isSharedDevice()
{
    std::shared_ptr<UserManager> users = UserManager::sharedManager();
    return users && users->isSharedMultiUser();
}

// "20260901T080000Z" for a date in seconds since the reference date.
std::string utcTimeString(double secondsSinceReferenceDate)
{
    std::time_t unixTime = static_cast<std::time_t>(secondsSinceReferenceDate + Value::kReferenceDateUnixTime);
    std::tm parts{};
    char text[32] = "";
    if (::gmtime_r(&unixTime, &parts)) std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
    return text;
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
    mCredentialCache = std::make_shared<LRNCredentialCache>();
    mWardendUpdateQueue = SerialQueue::make("wardendUpdateQueue");
    observeContactStore();
    updateEffectiveConfiguration();
}

// --- The recompute ---

void LRNConfigurationManager::updateEffectiveConfiguration()
{
    RunLoop::main().cancelPerforms(this, kUpdateEffectiveConfigurationPerform);

    RecordsByGroupIdentifier records;
    std::uint64_t type = 0;
    if (std::optional<Value::Dictionary> managed = effectiveProfileWarden())
        type = updateManagedConfiguration(*managed, records);
    else
        type = updateAdHocConfiguration(records);

    // The built-ins first, so that a stored record of a built-in's identifier replaces it.
    RecordsByGroupIdentifier table;
    for (RecordPtr builtIn : {LRNControlGroupEnrollmentRecord::managedLMQEnrollmentRecord(),
                              LRNControlGroupEnrollmentRecord::adHocLMQEnrollmentRecord()}) {
        GroupIdentifierPtr identifier = builtIn->groupIdentifier();
        table.insert_or_assign(std::move(identifier), std::move(builtIn));
    }
    for (auto& [identifier, record] : records) table.insert_or_assign(identifier, std::move(record));
    mGroupEnrollmentRecordsByGroupIdentifier = std::move(table);

    if (type == OVKConfigurationTypeManaged)
        mHasIdentities = static_cast<bool>(mManagedIdentity);
    else if (type == OVKConfigurationTypeAdHoc)
        mHasIdentities = static_cast<bool>(mAdHocIdentity);
    else
        mHasIdentities = true;
    if (mConfigurationType != type) mConfigurationType = type;

    updateStudentRoleEnabledState();
    updateDefaultPermissions();
    postConfigurationChangeNotification();
}

std::uint64_t LRNConfigurationManager::updateManagedConfiguration(const Value::Dictionary& configuration,
                                                                  RecordsByGroupIdentifier& records)
{
    const std::string* organization = stringEntry(configuration, kPWEDUOrganizationUUIDKey);
    mManagedOrganizationUUID = organization ? UUID::fromString(*organization) : std::nullopt;
    const std::uint64_t type = mManagedOrganizationUUID ? OVKConfigurationTypeManaged : 0;

    mManagedIdentity = identityWithPersistentID(entry(configuration, kPWEDUPayloadCertificatePersistentIDKey));
    mManagedAnchorPersistentIDs = persistentIDsIn(entry(configuration, kPWEDUPayloadLeaderCertificateAnchorPersistentIDKey));
    mIsInstructorOnEDU = isInstructorCertificate(mManagedIdentity) && isSharedDevice();
    mResourcePersistentID = resourceIdentityPersistentIDInConfiguration(configuration);
    std::optional<Value::Dictionary> studentInformation = studentInformationForProfileConfiguration(configuration);
    records = enrollmentRecordsByGroupIdentifierInConfiguration(configuration);

    // The staged identity and the auto-assist flag wait for ad-hoc operation as they are.
    mAdHocBaseUserIdentifier.reset();
    mAdHocIdentity = nullptr;
    mAdHocDefaultStudentInformation = std::move(studentInformation);
    return type;
}

std::uint64_t LRNConfigurationManager::updateAdHocConfiguration(RecordsByGroupIdentifier& records)
{
    mManagedOrganizationUUID.reset();
    mResourcePersistentID.reset();
    mManagedIdentity = nullptr;
    mIsInstructorOnEDU = false;
    // Outside managed operation no class falls back to the managed anchors: a former
    // organization's teachers are trusted no longer.
    mManagedAnchorPersistentIDs.reset();

    if (isSharedDevice()) {
        mAdHocBaseUserIdentifier.reset();
        mAdHocIdentity = nullptr;
        mStagedAdHocIdentity = nullptr;
        mAdHocDefaultStudentInformation.reset();
        return 0;
    }

    std::uint64_t type = 0;
    std::optional<Value::Dictionary> studentInformation;
    std::optional<Value::Dictionary> configuration = adHocConfigurationForRecompute();
    if (configuration && booleanEntry(*configuration, kOVKAdHocConfigurationEnabledKey)) {
        if (const Value* information = entry(*configuration, kOVKAdHocConfigurationDefaultStudentInformationKey);
            information && information->isDictionary())
            studentInformation = *information->dictionary();
        records = adHocEnrollmentRecordsByGroupIdentifier();
        mAllowTeacherAssistanceAutomatically = booleanEntry(*configuration, kOVKAdHocConfigurationAutoAssistEnabledKey);
        type = OVKConfigurationTypeAdHoc;
    }

    std::shared_ptr<const Identity> current, staged;
    if (configuration) {
        current = identityWithPersistentID(entry(*configuration, kOVKAdHocConfigurationStudentIdentityPersistentIDKey));
        staged = identityWithPersistentID(entry(*configuration, kOVKAdHocConfigurationStagedStudentIdentityPersistentIDKey));
        const std::string* identifier = stringEntry(*configuration, kOVKAdHocConfigurationStudentIdentifierKey);
        mAdHocBaseUserIdentifier = identifier ? std::optional(*identifier) : std::nullopt;
    } else {
        mAdHocBaseUserIdentifier.reset();
    }
    mAdHocIdentity = current;
    mAdHocDefaultStudentInformation = std::move(studentInformation);
    // Whether or not ad-hoc mode is on: the identity is ready the day it is turned on.
    if (configuration) {
        rotateAdHocIdentity(*configuration, current, staged);
    } else {
        mStagedAdHocIdentity = nullptr;
    }
    scheduleDailyUpdate();
    return type;
}

std::optional<Value::Dictionary> LRNConfigurationManager::adHocConfigurationForRecompute()
{
    if (std::optional<Value::Dictionary> configuration = storedDictionary(*mUserDataStore, kAdHocConfigurationKey))
        return configuration;
    // A first run; unless a file that could not be read is in the way and cannot be kept.
    if (!moveUnreadableAdHocConfigurationAside()) return std::nullopt;
    if (!writeAdHocConfiguration(defaultAdHocProfile())) return std::nullopt;
    return storedDictionary(*mUserDataStore, kAdHocConfigurationKey);
}

bool LRNConfigurationManager::moveUnreadableAdHocConfigurationAside()
{
    // Only a store in files can have a file that is there without being readable.
    const auto* files = dynamic_cast<const LRNFileBackedDirectoryDataStore*>(mUserDataStore.get());
    std::optional<std::filesystem::path> path = files ? files->fileURLForKey(kAdHocConfigurationKey) : std::nullopt;
    std::error_code error;
    if (!path || !std::filesystem::exists(std::filesystem::symlink_status(*path, error))) return true;

    const std::string stem = path->filename().string() + std::string(kMovedAsideUnreadableInfix) + utcTimeString(Clock::current().wallNow());
    std::filesystem::path aside = path->parent_path() / stem;
    for (int attempt = 2; std::filesystem::exists(std::filesystem::symlink_status(aside, error)); ++attempt)
        aside = path->parent_path() / (stem + "-" + std::to_string(attempt));
    std::filesystem::rename(*path, aside, error);
    if (error) {
        Log::general().error("Failed to move the unreadable ad-hoc configuration %{public}@ aside to %{public}@: %{public}@; "
                             "keeping it and writing no new configuration",
                             path->string(), aside.string(), error.message());
        return false;
    }
    Log::general().error("Moved the unreadable ad-hoc configuration %{public}@ aside to %{public}@", path->string(), aside.string());
    return true;
}

void LRNConfigurationManager::rotateAdHocIdentity(const Value::Dictionary& configuration, const std::shared_ptr<const Identity>& current,
                                                  const std::shared_ptr<const Identity>& staged)
{
    const double now = Clock::current().wallNow();
    std::optional<std::string> override = UserDefaults::standardDefaults()->stringValue(kCertificateOverrideDefault);
    if (override) std::transform(override->begin(), override->end(), override->begin(), [](unsigned char c) { return std::tolower(c); });
    // A point in time is due when it is now or earlier; an absent one always is.
    auto due = [now](const std::optional<double>& point) { return !point || *point <= now; };

    std::optional<double> expiry;
    if (override == "expire") {
        expiry = now - 1;
    } else if (std::optional<Value::Date> date = OVKCredentialStoreUtility::getIdentityExpirationDate(current)) {
        expiry = date->secondsSinceReferenceDate - kSwapAheadOfExpiry;
    }

    std::optional<Value::Dictionary> rotated;
    std::optional<Value::Data> replacedID;
    const bool swapping = static_cast<bool>(staged);
    if (swapping) {
        if (!due(expiry)) {
            mStagedAdHocIdentity = staged;
            return;
        }
        rotated = configuration;
        if (const Value* currentID = entry(configuration, kOVKAdHocConfigurationStudentIdentityPersistentIDKey);
            currentID && currentID->isData())
            replacedID = *currentID->data();
        rotated->insert_or_assign(std::string(kOVKAdHocConfigurationStudentIdentityPersistentIDKey),
                                  configuration.at(std::string(kOVKAdHocConfigurationStagedStudentIdentityPersistentIDKey)));
        rotated->erase(std::string(kOVKAdHocConfigurationStagedStudentIdentityPersistentIDKey));
    }

    // From the same expiry point as the swap, so that a swap stages the next identity at once.
    std::optional<double> staging = override == "stage" ? std::optional(now - 1) : std::nullopt;
    if (override != "stage" && expiry) staging = *expiry - kStagingAheadOfSwap;
    std::optional<StudentIdentity> successor;
    if (due(staging) && mAdHocBaseUserIdentifier) {
        successor = createStudentIdentityWithStudentIdentifier(*mAdHocBaseUserIdentifier);
        if (successor) {
            if (!rotated) rotated = configuration;
            rotated->insert_or_assign(std::string(kOVKAdHocConfigurationStagedStudentIdentityPersistentIDKey), successor->persistentID);
        }
    }

    if (!rotated) {
        mStagedAdHocIdentity = nullptr;
        return;
    }
    // Written as it is: it has both identity keys, and writing it must not make another identity.
    if (!mUserDataStore->lrn_setPlistObject(Value(*rotated), kAdHocConfigurationKey)) {
        // The file still names the identities in use; a successor it does not name would be lost.
        Log::general().error("Failed to write the rotated ad-hoc configuration; keeping the identities in use until the next recompute");
        if (successor) removeCredentialWithPersistentID(successor->persistentID);
        mAdHocIdentity = current;
        mStagedAdHocIdentity = staged;
        return;
    }
    mAdHocIdentity = swapping ? staged : current;
    mStagedAdHocIdentity = successor ? successor->identity : nullptr;
    // Only now that no file names it any more.
    if (swapping && replacedID && !removeCredentialWithPersistentID(*replacedID))
        Log::general().error("Failed to remove expired identity certificate from the credential store %{public}@", current);
}

void LRNConfigurationManager::scheduleDailyUpdate()
{
    RunLoop::main().performAfterDelay(sharedAs<Object>(), std::string(kUpdateEffectiveConfigurationPerform), Value(), kDailyUpdateInterval,
                                      [](const std::shared_ptr<Object>& target, const Value&) {
                                          std::static_pointer_cast<LRNConfigurationManager>(target)->updateEffectiveConfiguration();
                                      });
}

void LRNConfigurationManager::postConfigurationChangeNotification()
{
    NotificationCenter::defaultCenter()->post(std::string(LRNConfigurationManagerDidUpdateConfigurationNotificationName));
}

// --- The managed configuration's parts ---

std::optional<Value::Data> LRNConfigurationManager::resourceIdentityPersistentIDInConfiguration(const Value::Dictionary& configuration) const
{
    if (const Value* persistentID = entry(configuration, kPWEDUResourcePayloadCertificatePersistentIDKey); persistentID && persistentID->isData())
        return *persistentID->data();
    std::optional<std::filesystem::path> library = LRNProfileServiceBundle::defaultLibraryPath();
    if (!library) {
        Log::general().error("Failed to fetch the MDM identity PWMDMFilePath symbol not found");
        return std::nullopt;
    }
    return LRNProfileServiceBundle::mdmIdentityPersistentID(*library);
}

bool LRNConfigurationManager::isInstructorCertificate(const std::shared_ptr<const Identity>& identity)
{
    if (!identity || !identity->certificate()) return false;
    std::vector<std::string> names = OVKCredentialStoreUtility::getCommonNamesForCertificate(identity->certificate());
    if (names.empty()) return false;
    std::string first = names.front().substr(0, kInstructorCommonNamePrefix.size());
    std::transform(first.begin(), first.end(), first.begin(), [](unsigned char c) { return std::tolower(c); });
    return first == kInstructorCommonNamePrefix;
}

std::optional<Value::Dictionary> LRNConfigurationManager::defaultUserDictionaryForProfileConfiguration(
    const Value::Dictionary& configuration) const
{
    std::shared_ptr<UserManager> users = UserManager::sharedManager();
    if (users && users->isSharedMultiUser()) {
        if (!users->currentUserIsLoginUser()) return userDictionaryWithQuillonID(users->currentUserAccountName(), configuration);
        return userDictionaryWithIdentifier(mActiveUserIdentifier, configuration);
    }
    const std::string* single = stringEntry(configuration, kPWEDUSingleUserIdentifierKey);
    return userDictionaryWithIdentifier(single ? std::optional(*single) : std::nullopt, configuration);
}

std::optional<Value::Dictionary> LRNConfigurationManager::userDictionaryWithQuillonID(std::string_view quillonID,
                                                                                      const Value::Dictionary& configuration)
{
    for (const Value::Dictionary* user : usersOf(configuration)) {
        const std::string* identifier = stringEntry(*user, kPWEDUUserQuillonIDKey);
        if (identifier && *identifier == quillonID) return *user;
    }
    return std::nullopt;
}

std::optional<Value::Dictionary> LRNConfigurationManager::userDictionaryWithIdentifier(const std::optional<std::string>& userIdentifier,
                                                                                       const Value::Dictionary& configuration)
{
    const Value::Dictionary* user = userIdentifier ? userWithIdentifier(configuration, *userIdentifier) : nullptr;
    if (!user) return std::nullopt;
    return *user;
}

std::optional<Value::Dictionary> LRNConfigurationManager::studentInformationForProfileConfiguration(
    const Value::Dictionary& configuration) const
{
    static constexpr std::pair<std::string_view, std::string_view> kFromProfileUser[] = {
        {kOVKAdHocConfigurationStudentDisplayNameKey, kPWEDUUserNameKey},
        {kOVKAdHocConfigurationStudentGivenNameKey, kPWEDUUserGivenNameKey},
        {kOVKAdHocConfigurationStudentFamilyNameKey, kPWEDUUserFamilyNameKey},
        {kOVKAdHocConfigurationStudentImageURLKey, kPWEDUUserImageURLKey},
        {kOVKAdHocConfigurationStudentPhoneticGivenNameKey, kPWEDUUserPhoneticGivenNameKey},
        {kOVKAdHocConfigurationStudentPhoneticFamilyNameKey, kPWEDUUserPhoneticFamilyNameKey},
    };
    std::optional<Value::Dictionary> user = defaultUserDictionaryForProfileConfiguration(configuration);
    if (!user || user->empty()) return std::nullopt;
    Value::Dictionary information;
    for (const auto& [informationKey, userKey] : kFromProfileUser)
        if (const Value* value = entry(*user, userKey)) information.insert_or_assign(std::string(informationKey), *value);
    return information;
}

LRNConfigurationManager::RecordsByGroupIdentifier LRNConfigurationManager::enrollmentRecordsByGroupIdentifierInConfiguration(
    const Value::Dictionary& configuration) const
{
    RecordsByGroupIdentifier records;
    const std::string* organizationString = stringEntry(configuration, kPWEDUOrganizationUUIDKey);
    std::optional<UUID> organization = organizationString ? UUID::fromString(*organizationString) : std::nullopt;
    if (!organization) return records;
    std::optional<LRNControlGroupEnrollmentRecord::PersistentIDs> anchors =
        persistentIDsIn(entry(configuration, kPWEDUPayloadLeaderCertificateAnchorPersistentIDKey));

    std::optional<Value::Dictionary> studentDictionary = defaultUserDictionaryForProfileConfiguration(configuration);
    // Every class shares the one student.
    std::shared_ptr<OVKUser> student = studentDictionary ? OVKUser::makeWithDictionary(*studentDictionary) : nullptr;
    if (!student || !student->userIdentifier) return records;

    const Value* groups = entry(configuration, kPWEDUGroupsKey);
    if (!groups || !groups->isArray()) return records;
    for (const Value& value : *groups->array()) {
        const Value::Dictionary* group = value.dictionary();
        if (!group || !containsString(entry(*group, kPWEDUGroupMemberIdentifiersKey), *student->userIdentifier)) continue;

        LRNControlGroupEnrollmentRecord::InstructorsByIdentifier teachers;
        if (const Value* leaders = entry(*group, kPWEDUGroupLeaderIdentifiersKey); leaders && leaders->isArray()) {
            for (const Value& leader : *leaders->array()) {
                const Value::Dictionary* dictionary = leader.string() ? userWithIdentifier(configuration, *leader.string()) : nullptr;
                std::shared_ptr<OVKUser> teacher = dictionary ? OVKUser::makeWithDictionary(*dictionary) : nullptr;
                if (teacher && teacher->userIdentifier) teachers.insert_or_assign(*teacher->userIdentifier, teacher);
            }
        }

        // A class without a beacon number has number 0, as an unsigned number read from nothing is.
        const Value* beacon = entry(*group, kPWEDUGroupBeaconIDKey);
        std::optional<double> number = beacon ? beacon->number() : std::optional<double>(0);
        GroupIdentifierPtr identifier;
        if (number && *number >= 0 && *number <= static_cast<double>(UINT32_MAX))
            identifier = GVFControlGroupIdentifier::make(*organization, static_cast<std::uint32_t>(*number) & 0xFFFF);
        const std::string* name = stringEntry(*group, kPWEDUGroupNameKey);
        if (!identifier) {
            Log::general().error("Ignoring the class %{public}@ of the managed configuration: its beacon number is not one",
                                 name ? *name : std::string());
            continue;
        }
        const std::string* description = stringEntry(*group, kPWEDUGroupDescriptionKey);
        RecordPtr record = LRNControlGroupEnrollmentRecord::make(
            identifier, name ? std::optional(*name) : std::nullopt, description ? std::optional(*description) : std::nullopt,
            std::move(teachers), anchors, student, false, true, false);
        records.insert_or_assign(std::move(identifier), std::move(record));
    }
    return records;
}

// --- Identities and anchors ---

std::shared_ptr<const Identity> LRNConfigurationManager::identityWithPersistentID(const Value* persistentID) const
{
    if (!persistentID || !persistentID->isData()) return nullptr;
    const Value::Data& data = *persistentID->data();
    if (std::shared_ptr<const Identity> cached = mCredentialCache->identityForPersistentID(data)) return cached;
    std::shared_ptr<const Identity> identity = mCredentialStoreUtility->copyIdentityWithPersistentID(data);
    if (identity) mCredentialCache->setIdentity(identity, data);
    return identity;
}

std::shared_ptr<const Certificate> LRNConfigurationManager::certificateWithPersistentID(const Value::Data& persistentID) const
{
    if (std::shared_ptr<const Certificate> cached = mCredentialCache->certificateForPersistentID(persistentID)) return cached;
    std::shared_ptr<const Certificate> certificate = mCredentialStoreUtility->copyCertificateWithPersistentID(persistentID);
    if (certificate) mCredentialCache->setCertificate(certificate, persistentID);
    return certificate;
}

bool LRNConfigurationManager::removeCredentialWithPersistentID(const Value::Data& persistentID)
{
    // Out of the cache whatever the store says: an item that may be half gone is not answered.
    mCredentialCache->removeObjectForPersistentID(persistentID);
    return mCredentialStoreUtility->removeItemWithPersistentID(persistentID);
}

std::shared_ptr<const Identity> LRNConfigurationManager::clientIdentityForGroupIdentifier(const GroupIdentifierPtr& groupIdentifier) const
{
    RecordPtr record = enrollmentRecordWithIdentifier(groupIdentifier);
    return record && !record->isManaged() ? mAdHocIdentity : mManagedIdentity;
}

std::vector<std::shared_ptr<const Certificate>> LRNConfigurationManager::trustedAnchorCertificatesForGroupIdentifier(
    const GroupIdentifierPtr& groupIdentifier) const
{
    RecordPtr record = enrollmentRecordWithIdentifier(groupIdentifier);
    const std::optional<std::vector<Value::Data>>& persistentIDs =
        record && record->trustedAnchorCertificatePersistentIDs() ? record->trustedAnchorCertificatePersistentIDs()
                                                                  : mManagedAnchorPersistentIDs;
    std::vector<std::shared_ptr<const Certificate>> certificates;
    if (!persistentIDs) return certificates;
    for (const Value::Data& persistentID : std::set<Value::Data>(persistentIDs->begin(), persistentIDs->end())) {
        if (std::shared_ptr<const Certificate> certificate = certificateWithPersistentID(persistentID)) {
            certificates.push_back(std::move(certificate));
            continue;
        }
        Log::general().error("Failed to retrieve trusted anchor for course (%{public}@) with persistentID %{public}@",
                             groupIdentifier ? groupIdentifier->stringValue() : std::string(),
                             OVKCredentialStoreUtility::persistentIDString(persistentID));
    }
    return certificates;
}

std::optional<std::string> LRNConfigurationManager::adHocUserIdentifierForCourseWithIdentifier(const GroupIdentifierPtr& groupIdentifier) const
{
    if (!mAdHocBaseUserIdentifier || !groupIdentifier) return std::nullopt;
    return *mAdHocBaseUserIdentifier + "/" + groupIdentifier->stringValue();
}

Value::Dictionary LRNConfigurationManager::userDictionaryForCourseWithIdentifier(const GroupIdentifierPtr& groupIdentifier,
                                                                                 const Value::Dictionary& studentInformation) const
{
    static constexpr std::pair<std::string_view, std::string_view> kFromStudentInformation[] = {
        {kPWEDUUserNameKey, kOVKAdHocConfigurationStudentDisplayNameKey},
        {kPWEDUUserGivenNameKey, kOVKAdHocConfigurationStudentGivenNameKey},
        {kPWEDUUserPhoneticGivenNameKey, kOVKAdHocConfigurationStudentPhoneticGivenNameKey},
        {kPWEDUUserFamilyNameKey, kOVKAdHocConfigurationStudentFamilyNameKey},
        {kPWEDUUserPhoneticFamilyNameKey, kOVKAdHocConfigurationStudentPhoneticFamilyNameKey},
        {kOVKAdHocConfigurationStudentImageIdentifierKey, kOVKAdHocConfigurationStudentImageIdentifierKey},
        {kOVKAdHocConfigurationStudentImageDataKey, kOVKAdHocConfigurationStudentImageDataKey},
    };
    Value::Dictionary user;
    if (std::optional<std::string> identifier = adHocUserIdentifierForCourseWithIdentifier(groupIdentifier))
        user.insert_or_assign(std::string(kPWEDUUserIdentifierKey), std::move(*identifier));
    for (const auto& [userKey, informationKey] : kFromStudentInformation)
        if (const Value* value = entry(studentInformation, informationKey)) user.insert_or_assign(std::string(userKey), *value);
    return user;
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

std::optional<Value::Dictionary> LRNConfigurationManager::storedAdHocConfiguration() const
{
    return storedDictionary(*mUserDataStore, kAdHocConfigurationKey);
}

std::optional<Value::Dictionary> LRNConfigurationManager::adHocConfiguration() const
{
    std::optional<Value::Dictionary> configuration = storedAdHocConfiguration();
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
    if (mUserDataStore->lrn_setPlistObject(Value(std::move(completed)), kAdHocConfigurationKey)) return true;
    // The file that would have named it was not written, so nothing names the new identity: left
    // in the store, every retry (each recompute of a first run) would add another.
    const std::string name = OVKCredentialStoreUtility::persistentIDString(identity->persistentID);
    if (removeCredentialWithPersistentID(identity->persistentID))
        Log::general().error("Removed the new ad-hoc identity %{public}@: the configuration naming it could not be written", name);
    else
        Log::general().error("Failed to remove the new ad-hoc identity %{public}@, which no configuration names", name);
    return false;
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
        Log::general().error("Failed to create ad-hoc identity: %{public}@", error ? error->verboseDescription() : std::string());
        return std::nullopt;
    }
    std::optional<Value::Data> persistentID = mCredentialStoreUtility->addItem(*identity, kCredentialAccessGroup, &error);
    if (!persistentID) {
        Log::general().error("Failed to add ad-hoc identity to the credential store");
        return std::nullopt;
    }
    mCredentialCache->setIdentity(identity, *persistentID);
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
    OVKUsageStatistics::logDidTombstoneCourse();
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
        if (written && removed->trustedAnchorCertificatePersistentIDs())
            removeUnusedAnchorCertificates(*removed->trustedAnchorCertificatePersistentIDs(), records);
    }
    bool succeeded = finishEnrollmentRecordChange(written, error);
    OVKUsageStatistics::logDidDeleteCourse();
    return succeeded;
}

void LRNConfigurationManager::removeUnusedAnchorCertificatesWithPersistentIDs(const LRNControlGroupEnrollmentRecord::PersistentIDs& persistentIDs)
{
    removeUnusedAnchorCertificates(persistentIDs, adHocEnrollmentRecordsByGroupIdentifier());
}

void LRNConfigurationManager::removeUnusedAnchorCertificates(const LRNControlGroupEnrollmentRecord::PersistentIDs& candidates,
                                                             const RecordsByGroupIdentifier& remainingRecords)
{
    // A record upserted from a managed class carries the managed configuration's anchors, which
    // stay while that configuration names them.
    std::set<Value::Data> inUse;
    for (const auto& [identifier, record] : remainingRecords)
        if (const auto& anchors = record->trustedAnchorCertificatePersistentIDs()) inUse.insert(anchors->begin(), anchors->end());
    if (mManagedAnchorPersistentIDs) inUse.insert(mManagedAnchorPersistentIDs->begin(), mManagedAnchorPersistentIDs->end());
    if (std::optional<Value::Dictionary> profile = profileConfiguration())
        if (auto anchors = persistentIDsIn(entry(*profile, kPWEDUPayloadLeaderCertificateAnchorPersistentIDKey)))
            inUse.insert(anchors->begin(), anchors->end());

    for (const Value::Data& persistentID : candidates) {
        if (inUse.contains(persistentID)) continue;
        if (!removeCredentialWithPersistentID(persistentID))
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
