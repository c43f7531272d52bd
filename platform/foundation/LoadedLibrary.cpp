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
