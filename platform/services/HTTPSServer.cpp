/*
 * Opens the server library at run time and asks its entry point for a server object. make() takes
 * the caller's path or, when that is empty, the one defaultLibraryPath() builds, and hands the
 * configuration to the factory it finds. The failure text is written only when no factory was
 * found.
 */
#include "platform/services/HTTPSServer.h"

#include <mutex>
#include <utility>

#include "platform/foundation/LoadedLibrary.h"

HTTPSServer::~HTTPSServer() = default;

std::optional<std::filesystem::path> HTTPSServer::defaultLibraryPath()
{
    // The function's own address tells which loaded library holds this code, whatever the working
    // directory is.
    std::optional<std::filesystem::path> directory =
        LoadedLibrary::directoryContaining(reinterpret_cast<const void*>(&HTTPSServer::defaultLibraryPath));
    if (!directory) return std::nullopt;
    return *directory / kHTTPSServerLibraryFileName;
}

std::unique_ptr<HTTPSServer> HTTPSServer::make(HTTPSServerConfiguration configuration, std::string& failure,
                                               const std::filesystem::path& libraryPath)
{
    HTTPSServerFactory factory = nullptr;
    if (libraryPath.empty()) {
        // The library beside this one is opened once for the process.
        static std::once_flag once;
        static HTTPSServerFactory defaultFactory = nullptr;
        static std::string defaultFailure;
        // Threads that arrive together wait for one attempt. Its outcome is kept, so after a
        // failure later calls get the same text without trying again.
        std::call_once(once, [] {
            std::optional<std::filesystem::path> path = defaultLibraryPath();
            defaultFailure = std::string(kHTTPSServerLibraryFileName) + " cannot be opened: its directory is unknown";
            if (path)
                defaultFactory = reinterpret_cast<HTTPSServerFactory>(
                    LoadedLibrary::openEntryPoint(*path, kHTTPSServerFactorySymbol, defaultFailure));
        });
        factory = defaultFactory;
        if (!factory) failure = "the server library " + defaultFailure;
    } else {
        std::string why;
        factory = reinterpret_cast<HTTPSServerFactory>(LoadedLibrary::openEntryPoint(libraryPath, kHTTPSServerFactorySymbol, why));
        if (!factory) failure = "the server library " + why;
    }
    if (!factory) return nullptr;
    // The pointer leads to this call's own parameter, so it is good only while the factory runs.
    return std::unique_ptr<HTTPSServer>(factory(&configuration));
}
