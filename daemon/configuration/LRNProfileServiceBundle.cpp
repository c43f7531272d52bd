#include "daemon/configuration/LRNProfileServiceBundle.h"

#include <dlfcn.h>

#include <atomic>
#include <string>

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/LoadedLibrary.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/services/PWConstants.h"

namespace {

// Far above any device-management file; a bigger one is not the profile service's.
constexpr std::size_t kMaximumMDMFileSize = 1024 * 1024;

std::atomic<LRNProfileServiceBundle::MDMFilePathFunction> gMDMFilePath{nullptr};

ErrorPtr mdmFileError(std::string description, ErrorPtr underlying = nullptr)
{
    Value::Dictionary userInfo{{std::string(kErrorLocalizedDescriptionKey), Value(std::move(description))}};
    return Error::wrapping("LRNProfileServiceBundle", 1, std::move(underlying), std::move(userInfo));
}

}  // namespace

std::optional<std::filesystem::path> LRNProfileServiceBundle::defaultLibraryPath()
{
    std::optional<std::filesystem::path> directory =
        LoadedLibrary::directoryContaining(reinterpret_cast<const void*>(&LoadedLibrary::directoryContaining));
    if (!directory) return std::nullopt;
    return *directory / kLibraryFileName;
}

LRNProfileServiceBundle::MDMFilePathFunction LRNProfileServiceBundle::loadMDMFilePathFunction(const std::filesystem::path& libraryPath)
{
    // RTLD_NODELETE: closing the handle below must not unmap a function kept for later calls.
    void* handle = ::dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle) {
        const char* reason = ::dlerror();
        Log::general().error("Failed to load the profile service library %{public}@: %{public}@", libraryPath.string(),
                             reason ? reason : "unknown reason");
        return gMDMFilePath.load();
    }
    ::dlerror();
    void* symbol = ::dlsym(handle, std::string(kMDMFilePathSymbol).c_str());
    if (symbol) {
        gMDMFilePath.store(reinterpret_cast<MDMFilePathFunction>(symbol));
    } else {
        const char* reason = ::dlerror();
        Log::general().error("Failed to look up %{public}@ in %{public}@: %{public}@", kMDMFilePathSymbol, libraryPath.string(),
                             reason ? reason : "no such symbol");
    }
    ::dlclose(handle);
    return gMDMFilePath.load();
}

std::optional<Value::Data> LRNProfileServiceBundle::mdmIdentityPersistentID(const std::filesystem::path& libraryPath)
{
    MDMFilePathFunction function = loadMDMFilePathFunction(libraryPath);
    if (!function) {
        Log::general().error("Failed to fetch the MDM identity PWMDMFilePath symbol not found");
        return std::nullopt;
    }
    ErrorPtr failure;
    std::optional<Value> plist;
    const char* path = function();
    if (!path) {
        failure = mdmFileError("The profile service names no device-management file.");
    } else if (std::optional<Value::Data> bytes = AtomicFile::read(path, kMaximumMDMFileSize, &failure)) {
        plist = PropertyList::read(*bytes, &failure);
        if (plist && !plist->isDictionary()) {
            failure = mdmFileError(std::string(path) + " holds " + std::string(Value::kindName(plist->kind())) + ", not a dictionary.");
            plist.reset();
        }
    }
    if (!plist) {
        Log::general().error("Failed to fetch the MDM identity %{public}@", failure);
        return std::nullopt;
    }
    const Value* persistentID = plist->find(kPWMDMIdentityPersistentRefKey);
    if (!persistentID || !persistentID->isData()) return std::nullopt;
    return *persistentID->data();
}
