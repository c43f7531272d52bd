#include "platform/foundation/LoadedLibrary.h"

#include <dlfcn.h>

#include <system_error>

std::optional<std::filesystem::path> LoadedLibrary::directoryContaining(const void* address)
{
    Dl_info info{};
    if (!::dladdr(address, &info) || !info.dli_fname) return std::nullopt;
    std::error_code error;
    std::filesystem::path file = std::filesystem::weakly_canonical(info.dli_fname, error);
    if (error) return std::nullopt;
    return file.parent_path();
}

void* LoadedLibrary::openEntryPoint(const std::filesystem::path& path, std::string_view symbol, std::string& failure)
{
    // RTLD_NODELETE keeps the code mapped once the handle is closed: objects the library made
    // may outlive any one caller.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle) {
        const char* error = ::dlerror();
        failure = path.string() + " cannot be opened: " + (error ? error : "unknown error");
        return nullptr;
    }
    void* entry = ::dlsym(handle, std::string(symbol).c_str());
    if (!entry) failure = path.string() + " has no " + std::string(symbol);
    ::dlclose(handle);
    return entry;
}
