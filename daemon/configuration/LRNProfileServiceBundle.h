#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/foundation/Value.h"

// The profile service's library, which the daemon does not link: it opens the library by its path
// at run time and looks up the one function it needs, "PWMDMFilePath", which names the
// device-management file. The library is "libprofile_service_mdm.so" beside the platform's
// runtime library, libplatform_foundation.so (the build puts it there, and so does an
// installation, where all the platform's libraries are in one directory).
//
// A function found is kept for the life of the process and every later successful look-up
// replaces it; the library is opened so that it stays loaded once closed, which keeps the kept
// pointer valid after every open is released.
class LRNProfileServiceBundle {
public:
    using MDMFilePathFunction = const char* (*)();
    static constexpr std::string_view kLibraryFileName = "libprofile_service_mdm.so";
    static constexpr std::string_view kMDMFilePathSymbol = "PWMDMFilePath";

    LRNProfileServiceBundle() = delete;

    // Beside the library this code is in; none when that cannot be told.
    static std::optional<std::filesystem::path> defaultLibraryPath();

    // Opens the library and looks the function up, then answers the kept function: the one just
    // found, else one found earlier, else nullptr. A failed open or look-up is logged with the
    // loader's reason.
    static MDMFilePathFunction loadMDMFilePathFunction(const std::filesystem::path& libraryPath);

    // The persistent identifier of the device-management identity: the function's file, read and
    // parsed as a property list of any format, and its kPWMDMIdentityPersistentRefKey entry. None
    // when there is no function, when the file cannot be read or parsed (each logged), or when the
    // file has no such entry.
    static std::optional<Value::Data> mdmIdentityPersistentID(const std::filesystem::path& libraryPath);
};
