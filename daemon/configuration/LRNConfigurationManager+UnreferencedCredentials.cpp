// The credential items that no stored configuration names, deleted at start: what a run that
// ended between adding an item and writing the file that names it left behind, and what a
// removal that never came (an identity rotated out, a class's replaced anchors) kept.

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "daemon/configuration/LRNConfigurationManager.h"
#include "daemon/configuration/LRNFileBackedDirectoryDataStore.h"
#include "platform/foundation/Log.h"

namespace {

// Every data value anywhere in `value`.
void collectData(const Value& value, std::set<Value::Data>& into)
{
    std::vector<const Value*> pending{&value};
    while (!pending.empty()) {
        const Value* next = pending.back();
        pending.pop_back();
        if (const Value::Data* data = next->data()) {
            into.insert(*data);
        } else if (const Value::Array* array = next->array()) {
            for (const Value& element : *array) pending.push_back(&element);
        } else if (const Value::Dictionary* dictionary = next->dictionary()) {
            for (const auto& [key, element] : *dictionary) pending.push_back(&element);
        }
    }
}

}  // namespace

std::size_t LRNConfigurationManager::removeUnreferencedCredentials()
{
    const auto refuse = [](const std::string& why) {
        Log::general().error("Keeping every credential item: %{public}@", why);
        return std::size_t(0);
    };

    std::set<Value::Data> named;
    const std::pair<const LRNConfigurationDataStoreProtocol*, std::string_view> files[] = {
        {mSystemDataStore.get(), kStudentConfigurationKey}, {mSystemDataStore.get(), kAuxiliaryUsersKey},
        {mSystemDataStore.get(), kAuxiliaryEnrollmentKey},  {mUserDataStore.get(), kAdHocConfigurationKey},
        {mUserDataStore.get(), kAdHocEnrollmentRecordsKey},
    };
    for (const auto& [store, key] : files) {
        if (std::optional<Value> value = store->lrn_plistObjectForKey(key)) {
            collectData(*value, named);
        } else if (store->lrn_holdsObjectForKey(key)) {
            return refuse(std::string(key) + " in " + store->description() + " cannot be read, so what it names is not known");
        }
    }
    // What it held is kept for recovery, and so is everything it may name.
    const auto* userFiles = dynamic_cast<const LRNFileBackedDirectoryDataStore*>(mUserDataStore.get());
    if (const std::optional<std::filesystem::path> path = userFiles ? userFiles->fileURLForKey(kAdHocConfigurationKey) : std::nullopt) {
        const std::string prefix = std::string(kAdHocConfigurationKey) + std::string(kMovedAsideUnreadableInfix);
        std::error_code error;
        for (std::filesystem::directory_iterator it(path->parent_path(), error), end; !error && it != end; it.increment(error))
            if (it->path().filename().string().starts_with(prefix))
                return refuse("the unreadable ad-hoc configuration " + it->path().string() + " may name some of them");
    }
    if (mResourcePersistentID) named.insert(*mResourcePersistentID);

    ErrorPtr error;
    std::optional<std::vector<Value::Data>> stored = mCredentialStoreUtility->persistentIDsInAccessGroup(kCredentialAccessGroup, &error);
    if (!stored) return refuse("the credential store cannot be listed: " + (error ? error->localizedDescription() : std::string()));

    std::size_t removed = 0;
    for (const Value::Data& persistentID : *stored) {
        if (named.contains(persistentID)) continue;
        const std::string name = OVKCredentialStoreUtility::persistentIDString(persistentID);
        if (removeCredentialWithPersistentID(persistentID)) {
            ++removed;
            Log::general().log("Removed the credential item %{public}@: no stored configuration names it", name);
        } else {
            Log::general().error("Failed to remove the credential item %{public}@, which no stored configuration names", name);
        }
    }
    return removed;
}
