#include "daemon/device/Shelfworks.h"

#include <dlfcn.h>

#include <cstdint>
#include <mutex>
#include <string>

#include "platform/foundation/Log.h"
#include "platform/orvellakit/product/OVKBookRequests.h"
#include "platform/services/BookLibrary.h"

namespace {

// Two listings may run at the same time on the background queue: the handle and the class are
// written under this lock, so that both reach the same, fully made, result.
std::mutex gLibraryMutex;
void* gFrameworkHandle = nullptr;
const SWLibraryClass* gLibraryClass = nullptr;

std::int64_t listedType(std::int64_t type)
{
    return (type >= 0 && type <= 2) ? type : 3;
}

}  // namespace

const SWLibraryClass* shelfworksClassGetter()
{
    std::lock_guard lock(gLibraryMutex);
    if (gLibraryClass) return gLibraryClass;
    if (!gFrameworkHandle) {
        const std::string path = Shelfworks::frameworkPath().string();
        // Never closed: the class found in it is kept for the life of the process.
        gFrameworkHandle = path.empty() ? nullptr : ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!gFrameworkHandle) {
            const char* reason = path.empty() ? nullptr : ::dlerror();
            Log::general().error("%{public}@", reason ? std::string(reason) : "The book-library framework has no known place.");
            return nullptr;
        }
    }
    ::dlerror();
    auto classNamed = reinterpret_cast<Shelfworks::ClassNamedFunction>(
        ::dlsym(gFrameworkHandle, std::string(Shelfworks::kClassNamedSymbol).c_str()));
    gLibraryClass = classNamed ? classNamed(std::string(Shelfworks::kLibraryClassName).c_str()) : nullptr;
    if (!gLibraryClass) Log::general().error("Unable to find class %s", Shelfworks::kLibraryClassName);
    return gLibraryClass;
}

std::vector<std::shared_ptr<const OVKSWBookItem>> shelfworksItemLister()
{
    std::vector<std::shared_ptr<const OVKSWBookItem>> items;
    const SWLibraryClass* libraryClass = shelfworksClassGetter();
    if (!libraryClass) return items;
    std::shared_ptr<SWLibrary> library = libraryClass->defaultLibrary();
    if (!library) return items;
    for (const SWBookItem& entry : library->allBookItems()) {
        auto item = std::make_shared<OVKSWBookItem>();
        item->title = entry.title;
        item->author = entry.author;
        item->path = entry.path;
        item->storeIdentifier = entry.storeIdentifier;
        item->identifier = entry.identifier;
        item->legacyUniqueIdentifier = entry.legacyUniqueIdentifier;
        item->type = listedType(entry.type);
        items.push_back(std::move(item));
    }
    return items;
}
