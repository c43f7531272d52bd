#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Where the code of this process lives, for finding the libraries that are opened at run time
// beside the one that opens them (in the build tree and once installed alike).
class LoadedLibrary final {
public:
    // The directory of the program or shared library that holds `address` (a function of it),
    // with links resolved; empty when the dynamic linker cannot say.
    static std::optional<std::filesystem::path> directoryContaining(const void* address);

    // Opens the library at `path` for the rest of the process (it is never unloaded, so what it
    // hands out may live as long as anything holds it) and finds its entry point `symbol`.
    // nullptr, with `failure` saying what could not be done, when either cannot be.
    static void* openEntryPoint(const std::filesystem::path& path, std::string_view symbol, std::string& failure);
};
