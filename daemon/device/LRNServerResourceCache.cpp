#include "daemon/device/LRNServerResourceCache.h"

#include <string>
#include <utility>

#include "daemon/configuration/FileManagerAdditions.h"
#include "daemon/configuration/LRNConfigurationManager.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/orvellakit/product/OVKError.h"
#include "platform/orvellakit/product/OVKHashAdditions.h"
#include "platform/services/CredentialStoreError.h"

namespace {

// No resource identity, or its identity or certificate is not in the credential store.
constexpr std::int64_t kNoCredentialErrorCode = 8;

ErrorPtr invalidURLError()
{
    return OVKErrorWithCodeAndUserInfo(2, {{std::string(kOVKInvalidParameterErrorKey), Value("resourceURL")}});
}

bool isFetchable(const std::optional<URL>& url)
{
    return url && url->scheme() == "https" && !url->host().empty();
}

bool isMissingItem(const ErrorPtr& error)
{
    return !error || error->is(kCredentialStoreErrorDomain, kCredentialStoreErrorItemNotFound);
}

}  // namespace

std::shared_ptr<LRNServerResourceCache> LRNServerResourceCache::sharedCache()
{
    static const std::shared_ptr<LRNServerResourceCache> cache = [] {
        Dependencies dependencies;
        ErrorPtr settingsError;
        if (std::optional<HTTPSSessionConfiguration> configuration = HTTPSSessionConfiguration::fromEnvironment(&settingsError)) {
            dependencies.session = HTTPSSession::make(*configuration);
        } else {
            Log::general().error("Invalid HTTPS settings, no resource is fetched: %{public}@", settingsError);
            dependencies.unavailableError = settingsError;
        }
        if (std::optional<std::filesystem::path> container = FileManagerAdditions::systemContainerURL())
            dependencies.directory = *container / kCacheDirectoryPath;
        dependencies.resourcePersistentID = [] { return LRNConfigurationManager::sharedManager()->resourcePersistentID(); };
        dependencies.credentialStore = OVKCredentialStoreUtility::sharedUtility();
        return make(std::move(dependencies));
    }();
    return cache;
}

std::shared_ptr<LRNServerResourceCache> LRNServerResourceCache::make(Dependencies dependencies)
{
    std::optional<std::filesystem::path> directory = std::move(dependencies.directory);
    std::shared_ptr<LRNServerResourceCache> cache(new LRNServerResourceCache(std::move(dependencies)));
    cache->setUp(directory);
    return cache;
}

LRNServerResourceCache::LRNServerResourceCache(Dependencies dependencies)
    : mSession(std::move(dependencies.session)),
      mPersistentIDSource(std::move(dependencies.resourcePersistentID)),
      mCredentialStore(std::move(dependencies.credentialStore)),
      mUnavailableError(std::move(dependencies.unavailableError))
{
}

void LRNServerResourceCache::setUp(const std::optional<std::filesystem::path>& directory)
{
    ErrorPtr error;
    if (!directory) {
        error = AtomicFile::posixError(ENOENT, "find the system container for", kCacheDirectoryPath);
    } else if (AtomicFile::createDirectory(*directory, 0700, &error)) {
        // Owner only: the names of its files are predictable and they are served without checks.
        mFileCache = FileCache::open(*directory, kLimits, &error);
    }
    if (mFileCache) return;
    Log::general().error("Error creating user resource cache directory: %{public}@", error);
    if (!mUnavailableError) mUnavailableError = error;
}

void LRNServerResourceCache::updateCredential()
{
    std::optional<Value::Data> current = mPersistentIDSource ? mPersistentIDSource() : std::nullopt;
    if (mCredential && mResourcePersistentID == current) return;
    mCredential.reset();
    mResourcePersistentID = current;
    if (!current || !mCredentialStore) return;

    ErrorPtr identityError;
    ErrorPtr certificateError;
    std::shared_ptr<const Identity> identity = mCredentialStore->copyIdentityWithPersistentID(*current, &identityError);
    std::shared_ptr<const Certificate> certificate = mCredentialStore->copyCertificateWithPersistentID(*current, &certificateError);
    if (identity && certificate) {
        mCredential = std::make_shared<HTTPSClientCredential>(std::move(identity), std::vector{std::move(certificate)});
        return;
    }
    // A missing item is the plain "no identity" case; anything else is worth a line.
    for (const ErrorPtr& error : {identityError, certificateError})
        if (!isMissingItem(error)) {
            Log::general().error("Failed to fetch MDM credential %{public}@", error);
            break;
        }
}

void LRNServerResourceCache::fetchResourceFromURL(const std::optional<URL>& url, Completion completion)
{
    if (!isFetchable(url)) {
        completion(std::nullopt, invalidURLError());
        return;
    }
    if (!mSession || !mFileCache) {
        completion(std::nullopt, mUnavailableError);
        return;
    }
    updateCredential();
    if (!mCredential) {
        completion(std::nullopt, OVKErrorWithCodeAndUserInfo(kNoCredentialErrorCode));
        return;
    }

    std::string key = ovk_sha1Hash(url->absoluteString());
    if (std::optional<Value::Data> cached = mFileCache->fileWithName(key)) {
        Log::general().info("Resource cache hit %{public}@", url->absoluteString());
        completion(std::move(cached), nullptr);
        return;
    }

    HTTPSDownload download{*url, url->absoluteString(), mCredential, static_cast<std::size_t>(kLimits.maximumTotalFileSize), std::nullopt};
    Log::general().error("Downloading %{public}@", url->absoluteString());
    mSession->download(std::move(download), [weak = weakAs<LRNServerResourceCache>(), url = *url, key = std::move(key),
                                             completion = std::move(completion)](std::optional<HTTPSResponse> response, ErrorPtr error) {
        if (auto self = weak.lock()) {
            self->downloadDidFinish(url, key, std::move(response), std::move(error), completion);
            return;
        }
        completion(std::nullopt, error ? error : Error::make(std::string(kHTTPSErrorDomain), kHTTPSErrorCancelled));
    });
}

void LRNServerResourceCache::downloadDidFinish(const URL& url, const std::string& key, std::optional<HTTPSResponse> response,
                                               ErrorPtr error, const Completion& completion)
{
    if (error || !response) {
        completion(std::nullopt, error);
        return;
    }
    if (response->statusCode != 200) {
        completion(std::nullopt, Error::make(std::string(kHTTPErrorDomain), response->statusCode));
        return;
    }
    ErrorPtr storeError;
    if (!mFileCache->storeFile(key, response->body, &storeError))
        Log::general().error("Failed to cache the resource %{public}@: %{public}@", url.absoluteString(), storeError);
    completion(std::move(response->body), nullptr);
}

void LRNServerResourceCache::removeAllCachedResources()
{
    Log::general().error("Removing all cached resources");
    if (mFileCache) mFileCache->removeAllFiles();
}
