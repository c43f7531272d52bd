/*
 * Stands in front of the real HTTPS session until a first download makes session() load the
 * transfer library, build that session and keep it. Later downloads are forwarded to the same
 * object. When loading fails, the kept reason goes to the completion through the main run loop.
 */
#include "platform/services/linux/DeferredHTTPSSession.h"

#include <utility>

#include "platform/foundation/LoadedLibrary.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"

std::shared_ptr<HTTPSSession> HTTPSSession::make(const HTTPSSessionConfiguration& configuration)
{
    return std::make_shared<DeferredHTTPSSession>(configuration);
}

DeferredHTTPSSession::DeferredHTTPSSession(HTTPSSessionConfiguration configuration, std::filesystem::path libraryPath)
    : mConfiguration(std::move(configuration)), mLibraryPath(std::move(libraryPath))
{
}

std::optional<std::filesystem::path> DeferredHTTPSSession::defaultLibraryPath()
{
    // The address of a function in this library shows which loaded file it came from, and so which
    // directory to look in.
    std::optional<std::filesystem::path> directory =
        LoadedLibrary::directoryContaining(reinterpret_cast<const void*>(&DeferredHTTPSSession::defaultLibraryPath));
    if (!directory) return std::nullopt;
    return *directory / kHTTPSTransferLibraryFileName;
}

bool DeferredHTTPSSession::isLoaded() const
{
    std::lock_guard lock(mMutex);
    return mSession != nullptr;
}

std::shared_ptr<HTTPSSession> DeferredHTTPSSession::session(std::string& reason)
{
    // Held through the whole load: of two first downloads at once, the second waits and gets the
    // first one's result.
    std::lock_guard lock(mMutex);
    if (!mTried) {
        mTried = true;
        std::optional<std::filesystem::path> path = mLibraryPath.empty() ? defaultLibraryPath() : std::optional(mLibraryPath);
        // This text is reported when no path is known, since openEntryPoint is not called then.
        std::string failure = std::string(kHTTPSTransferLibraryFileName) + " cannot be opened: its directory is unknown";
        void* entry = path ? LoadedLibrary::openEntryPoint(*path, kHTTPSSessionFactorySymbol, failure) : nullptr;
        if (entry)
            mSession.reset(reinterpret_cast<HTTPSSessionFactory>(entry)(&mConfiguration));
        else
            mFailure = "the transfer library " + failure;
        if (!mFailure.empty()) Log::general().error("No downloads: %{public}@", mFailure);
    }
    reason = mFailure;
    return mSession;
}

void DeferredHTTPSSession::download(HTTPSDownload download, Completion completion)
{
    std::string reason;
    if (std::shared_ptr<HTTPSSession> session = this->session(reason)) {
        // The lock was released when session() returned, so starting a transfer does not hold up
        // other callers.
        session->download(std::move(download), std::move(completion));
        return;
    }
    Value::Dictionary userInfo{{std::string(kErrorLocalizedDescriptionKey), Value(download.description + ": " + reason)}};
    RunLoop::main().execute([completion = std::move(completion), error = Error::make(std::string(kHTTPSErrorDomain), kHTTPSErrorOther,
                                                                                      std::move(userInfo))]() mutable {
        completion(std::nullopt, std::move(error));
    });
}
