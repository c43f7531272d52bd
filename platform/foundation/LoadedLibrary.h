#pragma once

#include <filesystem>
#include <optional>

// Where the code of this process lives, for finding the libraries that are opened at run time
// beside the one that opens them (in the build tree and once installed alike).
class LoadedLibrary final {
public:
    // The directory of the program or shared library that holds `address` (a function of it),
    // with links resolved; empty when the dynamic linker cannot say.
    static std::optional<std::filesystem::path> directoryContaining(const void* address);
};
