#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/foundation/Error.h"

// Where learnerd keeps its state and its socket, and which tablet and entitlement policy it uses,
// as the environment says:
//
//   LEARNERD_ROOT          state; default $XDG_STATE_HOME/learnerd, else $HOME/.local/state/learnerd
//   LEARNERD_RUNTIME_DIR   the socket; default $XDG_RUNTIME_DIR/learnerd, else /tmp/learnerd-<uid>
//   LEARNERD_TABLET        property list of the simulated tablet; unset or empty: the built-in one
//   LEARNERD_ENTITLEMENTS  entitlement policy; default <root>/Entitlements.plist
//
// A variable set to an empty string counts as unset. Paths must be absolute.
class DaemonSettings {
public:
    static constexpr std::string_view kErrorDomain = "DaemonSettings";
    enum ErrorCode : std::int64_t {
        kErrorRelativePath = 1,           // a variable holds a relative path
        kErrorNoHome = 2,                 // a default is needed and HOME gives none
        kErrorSocketPathTooLong = 3,      // the socket path would not fit a Unix socket address
        kErrorDirectoryUnavailable = 4,   // a directory cannot be created or is not safe to use
    };
    static constexpr std::string_view kServiceName = "com.quillon.learnerd";
    // The longest path a Unix socket address holds, without its terminating zero.
    static constexpr std::size_t kMaximumSocketPathLength = 107;

    DaemonSettings(std::filesystem::path root, std::filesystem::path runtimeDirectory,
                   std::filesystem::path tabletPath, std::filesystem::path entitlementsPath);

    static std::optional<DaemonSettings> fromEnvironment(ErrorPtr* error = nullptr);
    // The process's settings, read from the environment once; nullptr (with the same error on
    // every call) when the environment is not valid.
    static std::shared_ptr<const DaemonSettings> shared(ErrorPtr* error = nullptr);

    const std::filesystem::path& root() const { return mRoot; }
    const std::filesystem::path& runtimeDirectory() const { return mRuntimeDirectory; }
    // Empty for the built-in tablet.
    const std::filesystem::path& tabletPath() const { return mTabletPath; }
    const std::filesystem::path& entitlementsPath() const { return mEntitlementsPath; }
    // The local service's socket: "<runtime directory>/com.quillon.learnerd".
    std::filesystem::path socketPath() const { return mRuntimeDirectory / kServiceName; }

    // Creates the root and the runtime directory (each 0700) when missing, and checks that each
    // is a directory of this user that nobody else can write to.
    bool ensureDirectories(ErrorPtr* error = nullptr) const;
    // Creates `path` (0700, with its missing parents) when missing, and checks that it is, without
    // following a link, a directory of this user that nobody else can write to. `role` names it
    // in the errors ("runtime directory").
    static bool ensurePrivateDirectory(const std::filesystem::path& path, std::string_view role, ErrorPtr* error = nullptr);

private:
    std::filesystem::path mRoot;
    std::filesystem::path mRuntimeDirectory;
    std::filesystem::path mTabletPath;
    std::filesystem::path mEntitlementsPath;
};
