#pragma once

#include <filesystem>
#include <optional>

#include "platform/foundation/Error.h"

// Where the daemon keeps its files (the StudentAdditions helpers of the file manager). Every
// location is under DaemonSettings' root, since learnerd runs without root privileges:
//
//   system container    <root>/SystemContainer           managed configuration, auxiliary users
//   user library        <root>/Library
//   learnerd library    <root>/Library/learnerd          ad-hoc configuration and records
//   picture directory   <root>/Library/learnerd/UserImages
//   keep-alive file     <root>/Library/learnerd/isConnected, holding "Connected"
//
// Each is none when the environment gives no valid root (see DaemonSettings). docs/files.md lists
// the files and their formats.
class FileManagerAdditions {
public:
    FileManagerAdditions() = delete;

    // The daemon's system container, made with its "Library" directory (0700) on first use, as
    // the platform's containers come. Decided once per process: none for the life of the process
    // when there is no root or the container cannot be made.
    static std::optional<std::filesystem::path> systemContainerURL();
    static std::optional<std::filesystem::path> userLibraryURL();
    static std::optional<std::filesystem::path> learnerdLibraryURL();
    static std::optional<std::filesystem::path> studentIsConnectedKeepAliveFileURL();

    // Makes the learnerd library when missing and writes the keep-alive file unless it exists
    // already, which is left untouched. Called when class-session browsing starts.
    static bool createLearnerdIsConnectedKeepAliveFile(ErrorPtr* error);
    // Removing a file that is not there is a failure. Called when browsing stops.
    static bool removeLearnerdIsConnectedKeepAliveFile(ErrorPtr* error);
};
