#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/foundation/Error.h"
#include "platform/foundation/FileCache.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"
#include "platform/orvellakit/product/OVKCredentialStoreUtility.h"
#include "platform/services/HTTPSService.h"

// The daemon's one downloader of server resources (user pictures named by a URL, for one): it
// fetches them over HTTPS, presenting the device-management client identity to servers that ask
// for one, and keeps what it fetched in a small disk cache, keyed by the URL alone, that serves
// an entry until the cache's limits drop it or the cache is emptied.
//
// Only https URLs with a host are fetched: anything else (no URL, "file:", "http:") is refused
// at once, with no network access and no look-up in the cache, whoever the caller is.
//
// Main thread only.
class LRNServerResourceCache final : public Object {
public:
    using Completion = std::function<void(std::optional<Value::Data> data, ErrorPtr error)>;
    using PersistentIDSource = std::function<std::optional<Value::Data>()>;

    // Under the system container.
    static constexpr std::string_view kCacheDirectoryPath = "Library/Caches/Resources";
    static constexpr FileCache::Limits kLimits{104'857'600, 200};
    // The error domain of a status other than 200; the code is the status.
    static constexpr std::string_view kHTTPErrorDomain = "HTTP";

    struct Dependencies {
        // Without one, every fetch fails with `unavailableError`.
        std::shared_ptr<HTTPSSession> session;
        // Made (0700, with its parents) when missing; none, or one that cannot be made, leaves
        // the cache without a disk and every fetch failing.
        std::optional<std::filesystem::path> directory;
        // The persistent identifier of the identity presented to resource servers, asked on
        // every fetch.
        PersistentIDSource resourcePersistentID;
        std::shared_ptr<OVKCredentialStoreUtility> credentialStore;
        // What fetches answer when there is no session.
        ErrorPtr unavailableError;
    };

    // The process's cache, made on first use: over the system container, the configuration
    // manager's resource identity, the shared credential store and an HTTPS session with the
    // environment's settings.
    static std::shared_ptr<LRNServerResourceCache> sharedCache();
    static std::shared_ptr<LRNServerResourceCache> make(Dependencies dependencies);

    // Completes exactly once: with the resource's bytes and no error, or no bytes and an error. A
    // hit completes before the call returns, as does every refusal; a download completes later,
    // on the main run loop.
    void fetchResourceFromURL(const std::optional<URL>& url, Completion completion);
    void removeAllCachedResources();

    // The credential built from the resource identity at the last fetch.
    const std::shared_ptr<const HTTPSClientCredential>& credential() const { return mCredential; }
    const std::optional<Value::Data>& resourcePersistentID() const { return mResourcePersistentID; }
    // The disk cache; nullptr when the directory could not be made.
    const FileCache* fileCache() const { return mFileCache.get(); }

    std::string_view className() const override { return "LRNServerResourceCache"; }

private:
    explicit LRNServerResourceCache(Dependencies dependencies);
    void setUp(const std::optional<std::filesystem::path>& directory);

    // Keeps the credential while the resource identity stays the same; otherwise builds it anew.
    void updateCredential();
    void downloadDidFinish(const URL& url, const std::string& key, std::optional<HTTPSResponse> response, ErrorPtr error,
                           const Completion& completion);

    std::shared_ptr<HTTPSSession> mSession;
    PersistentIDSource mPersistentIDSource;
    std::shared_ptr<OVKCredentialStoreUtility> mCredentialStore;
    ErrorPtr mUnavailableError;

    std::optional<Value::Data> mResourcePersistentID;
    std::shared_ptr<const HTTPSClientCredential> mCredential;
    std::unique_ptr<FileCache> mFileCache;
};
