/*
 * Exercises a disk-backed HTTPS resource cache against local TLS servers, first through caches
 * built over a temporary root, then through the shared cache as reached by the request operation
 * and the daemon's socket interface. A fetch helper turns the asynchronous callback into a record,
 * whose main signal is whether the callback ran before the call returned: hits and early refusals
 * do, downloads do not. The server's request count then proves whether the network was used. The
 * client identity is looked up through a callback over a test variable, so a test sets that
 * variable before fetching. In the shared fixture the trust store and managed profile are put in
 * place before the shared cache is used.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "daemon/configuration/LRNConfigurationManager.h"
#include "daemon/core/CoreTestEnvironment.h"
#include "daemon/core/LRNDaemon.h"
#include "daemon/core/LRNTaskOperationContext.h"
#include "daemon/device/LRNFetchResourceOperation.h"
#include "daemon/device/LRNServerResourceCache.h"
#include "platform/foundation/DaemonSettings.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PropertyListFile.h"
#include "platform/orvellakit/product/OVKConstants.h"
#include "platform/orvellakit/product/OVKCredentialStoreUtility.h"
#include "platform/orvellakit/product/OVKDaemonRequests.h"
#include "platform/orvellakit/product/OVKError.h"
#include "platform/orvellakit/product/OVKHashAdditions.h"
#include "platform/orvellakit/product/OVKResourceRequests.h"
#include "platform/orvellakit/task/RLYError.h"
#include "platform/orvellakit/task/RLYOperationQueue.h"
#include "platform/orvellakit/task/RLYTaskClientSession.h"
#include "platform/orvellakit/task/RLYWireMessage.h"
#include "platform/services/HTTPSService.h"
#include "platform/services/PWConstants.h"
#include "platform/services/linux/FileCredentialStore.h"
#include "support/EntitlementPolicy.h"
#include "support/RequestValidationCases.h"
#include "support/TestHTTPSServer.h"

namespace {

constexpr std::string_view kGroup = "com.quillon.learnerd";

// The text has to parse, since value() needs a result. The malformed-looking URLs used below
// therefore do parse, and their refusal comes from the cache and not from URL parsing.
URL url(const std::string& text)
{
    return URL::fromString(text).value();
}

Value::Data bytesOf(std::string_view text)
{
    return Value::Data(text.begin(), text.end());
}

// What one fetch produced. Data and error come from the first completion, while completions counts
// later ones too, so a repeated callback shows up without overwriting the result under test.
struct Fetched {
    int completions = 0;
    // True when the callback ran inside the call itself, which is how the tests tell a hit or an
    // early refusal from a download.
    bool beforeReturn = false;
    std::optional<Value::Data> data;
    ErrorPtr error;
};

// Fetches through the cache and waits for the one completion (and a little more, so that a
// second one would be seen).
Fetched fetch(LRNServerResourceCache& cache, const std::optional<URL>& resourceURL)
{
    // Shared with the callback by value, so the record stays alive for as long as the cache holds
    // the callback.
    auto fetched = std::make_shared<Fetched>();
    bool returned = false;
    cache.fetchResourceFromURL(resourceURL, [fetched, &returned](std::optional<Value::Data> data, ErrorPtr error) {
        if (++fetched->completions == 1) {
            // The flag turns true only after the call below has returned, so reading it as false
            // here means the completion was synchronous.
            fetched->beforeReturn = !returned;
            fetched->data = std::move(data);
            fetched->error = std::move(error);
        }
    });
    returned = true;
    // An already completed fetch satisfies the predicate at once; a download needs the main loop
    // to run, for up to 30 seconds.
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return fetched->completions > 0; }, 30.0));
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(fetched->completions, 1);
    return *fetched;
}

// The cache over a directory of the test's root, its resource identity chosen by the test, and a
// session that trusts the test server's authority.
class ServerResourceCacheTest : public CoreTest {
protected:
    // Trust is limited to the given server's authority, so a cache made for one server refuses
    // another. The lambda reads resourceID when the cache calls it, not when the cache is built,
    // which lets a test switch or clear the identity on a live cache.
    std::shared_ptr<LRNServerResourceCache> makeCache(const TestHTTPSServer& trusted, std::optional<std::filesystem::path> directory)
    {
        HTTPSSessionConfiguration configuration;
        configuration.trustStorePath = trusted.certificateAuthorityFile();
        return LRNServerResourceCache::make({HTTPSSession::make(configuration), std::move(directory),
                                             [this] { return resourceID; }, utility, nullptr});
    }

    // A device-management identity in the store.
    std::pair<std::shared_ptr<const Identity>, Value::Data> storedIdentity(const std::string& commonName)
    {
        auto identity = utility->createIdentityWithCommonName(commonName, nullptr);
        EXPECT_TRUE(identity);
        auto persistentID = utility->addItem(*identity, kGroup);
        EXPECT_TRUE(persistentID);
        // If the store refused the item, the expectation above has already failed and an empty
        // identifier is returned, so construction of the fixture can still finish.
        return {identity, persistentID.value_or(Value::Data{})};
    }

    // Copies the certificate bytes into the vector form the server records, so the presented
    // certificate can be compared byte for byte.
    std::vector<std::uint8_t> der(const std::shared_ptr<const Identity>& identity) const
    {
        const Value::Data& bytes = identity->certificate()->der();
        return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
    }

    std::filesystem::path cacheDirectory() const { return root / "root" / "cache"; }
    // Counts the directory's direct entries. The existence check comes first because
    // directory_iterator throws on a missing path, and a directory that was never created should
    // simply count as zero.
    std::size_t cachedFileCount() const
    {
        if (!std::filesystem::exists(cacheDirectory())) return 0;
        return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(cacheDirectory()), {}));
    }

    // Members are initialised in the order declared, and the order matters: identity needs
    // utility, and cache needs both utility and server. Destruction runs in reverse, so cache goes
    // before the resourceID that its lambda reads.
    std::shared_ptr<OVKCredentialStoreUtility> utility =
        OVKCredentialStoreUtility::make(std::make_shared<FileCredentialStore>(root / "root" / "Credentials"));
    // Asks for a client certificate without requiring one, so a request that arrives can be
    // inspected for the identity it carried.
    TestHTTPSServer server{{.askForClientCertificate = true}};
    // Starts out unset, which the cache treats as having no identity; a test that expects a
    // download assigns it first.
    std::optional<Value::Data> resourceID;
    std::pair<std::shared_ptr<const Identity>, Value::Data> identity = storedIdentity("mdm: device-1");
    std::shared_ptr<LRNServerResourceCache> cache = makeCache(server, cacheDirectory());
};

}  // namespace

TEST_F(ServerResourceCacheTest, AMissDownloadsWithTheClientIdentityAndTheNextFetchIsAHitBeforeItReturns)
{
    resourceID = identity.second;
    server.setAnswer("/pictures/s1.png", {.body = "picture bytes"});
    const URL picture = url(server.url("/pictures/s1.png"));

    Fetched first = fetch(*cache, picture);
    EXPECT_FALSE(first.beforeReturn);
    EXPECT_FALSE(first.error);
    EXPECT_EQ(first.data, bytesOf("picture bytes"));
    // Asserted rather than expected, because requests()[0] on the next line needs an element to
    // exist.
    ASSERT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(server.requests()[0].clientCertificate, der(identity.first));
    EXPECT_TRUE(log->contains("Downloading " + picture.absoluteString()));
    // Named by the URL's digest, in a directory only the daemon's user can enter.
    EXPECT_TRUE(std::filesystem::exists(cacheDirectory() / ovk_sha1Hash(picture.absoluteString())));
    // The mask keeps just the permission bits. 0700 gives the owner full access and the group and
    // others none.
    EXPECT_EQ(root.modeOf("root/cache") & 0777, 0700u);

    Fetched second = fetch(*cache, picture);
    EXPECT_TRUE(second.beforeReturn);
    EXPECT_EQ(second.data, bytesOf("picture bytes"));
    // Still one request: the second fetch was answered from the file written by the first.
    EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(ServerResourceCacheTest, WithoutAUsableIdentityEveryFetchIsError8AndTheDiskIsNotRead)
{
    resourceID = identity.second;
    server.setAnswer("/a", {.body = "cached"});
    // Puts /a in the cache first. The refusals below are then shown to come before the disk
    // lookup, since a lookup would have found this entry and logged a hit.
    ASSERT_TRUE(fetch(*cache, url(server.url("/a"))).data);

    struct Case {
        const char* name;
        std::optional<Value::Data> resourceID;
    };
    // The second identifier is present but matches no stored item, so it tests a failed lookup
    // rather than a missing value. Both cases have to end in the same error.
    const Case cases[] = {{"no resource identity", std::nullopt}, {"an identifier that names nothing", Value::Data(16, 0x5A)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resourceID = c.resourceID;
        Fetched fetched = fetch(*cache, url(server.url("/a")));
        EXPECT_TRUE(fetched.beforeReturn);
        ASSERT_TRUE(fetched.error);
        EXPECT_TRUE(fetched.error->is(OVKErrorDomain, 8));
        EXPECT_TRUE(fetched.error->userInfo().empty());
        EXPECT_FALSE(fetched.data);
        // The priming fetch had built a credential, so finding none here shows that losing the
        // identity also drops the one already held.
        EXPECT_FALSE(cache->credential());
    }
    // The single request is the priming download; neither refused fetch added to it.
    EXPECT_EQ(server.requestCount(), 1u);
    EXPECT_FALSE(log->contains("Resource cache hit"));
}

TEST_F(ServerResourceCacheTest, OnlyHTTPSURLsWithAHostAreFetchedAndNothingElseIsLookedUp)
{
    // A usable identity is set so that the error seen below is 2, for the URL, and cannot be 8,
    // for the identity.
    resourceID = identity.second;
    // Covers a missing URL, three other schemes, an https URL with an empty host and one with no
    // authority part at all. The http entry uses the live server's port, so its scheme is the
    // reason for refusal, not an unreachable address.
    const std::optional<URL> refused[] = {std::nullopt,
                                          url("http://127.0.0.1:" + std::to_string(server.port()) + "/a"),
                                          url("file:///etc/passwd"),
                                          url("ftp://127.0.0.1/a"),
                                          url("https:///no-host"),
                                          url("https:relative")};
    for (const auto& resourceURL : refused) {
        SCOPED_TRACE(resourceURL ? resourceURL->absoluteString() : "no URL");
        // Even an entry planted under the URL's name is not served.
        if (resourceURL) {
            std::filesystem::create_directories(cacheDirectory());
            // Uses the same SHA-1 naming the cache uses for real entries, so a lookup made before
            // the URL check would find this file and return its bytes instead of an error.
            root.writeFile(std::filesystem::path("root/cache") / ovk_sha1Hash(resourceURL->absoluteString()), "planted");
        }
        Fetched fetched = fetch(*cache, resourceURL);
        EXPECT_TRUE(fetched.beforeReturn);
        ASSERT_TRUE(fetched.error);
        EXPECT_TRUE(fetched.error->is(OVKErrorDomain, 2));
        EXPECT_EQ(*fetched.error->userInfoValue(kOVKInvalidParameterErrorKey), Value("resourceURL"));
    }
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_FALSE(log->contains("Downloading"));
}

TEST_F(ServerResourceCacheTest, AStatusOtherThan200IsAnHTTPErrorAndNothingIsCached)
{
    resourceID = identity.second;
    // 201 is in the list because it is a success status in HTTP, yet the cache accepts 200 alone.
    // The status itself becomes the error code, in the domain HTTP.
    for (int status : {404, 500, 201}) {
        SCOPED_TRACE(status);
        const std::string path = "/status/" + std::to_string(status);
        server.setAnswer(path, {.status = status, .body = "not the resource"});
        Fetched fetched = fetch(*cache, url(server.url(path)));
        ASSERT_TRUE(fetched.error);
        EXPECT_TRUE(fetched.error->is("HTTP", status));
        EXPECT_TRUE(fetched.error->userInfo().empty());
        EXPECT_FALSE(fetched.data);
    }
    EXPECT_EQ(cachedFileCount(), 0u);
    // Asked again, because nothing was kept.
    fetch(*cache, url(server.url("/status/404")));
    // Three requests from the loop plus the repeated 404 make four.
    EXPECT_EQ(server.requestCount(), 4u);
}

TEST_F(ServerResourceCacheTest, TransportFailuresArePassedOnAndNothingIsCached)
{
    resourceID = identity.second;
    server.setAnswer("/dropped", {.body = std::string(64 * 1024, 'd'), .dropConnection = true});
    // Declared past the cache's limit: cut off once the length is known.
    server.setAnswer("/oversize", {.body = std::string(LRNServerResourceCache::kLimits.maximumTotalFileSize + 1, 'o')});
    // Has an authority that the fixture's cache was not told to trust, which makes the TLS
    // handshake fail.
    TestHTTPSServer stranger;
    stranger.setAnswer("/a", {.body = "from a server nobody trusts"});

    struct Case {
        const char* name;
        std::string url;
        std::int64_t code;
    };
    // Each row fails at a different stage: during the body, on the declared length, in the
    // handshake, and on connecting. The last row relies on port 1 of the local host having no
    // listener.
    const Case cases[] = {
        {"a dropped connection", server.url("/dropped"), kHTTPSErrorConnectionLost},
        {"a body past the cache's limit", server.url("/oversize"), kHTTPSErrorResponseTooLarge},
        {"a server whose certificate is not trusted", stranger.url("/a"), kHTTPSErrorServerCertificateUntrusted},
        {"nothing listening", "https://127.0.0.1:1/a", kHTTPSErrorCannotConnect},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fetched fetched = fetch(*cache, url(c.url));
        ASSERT_TRUE(fetched.error);
        EXPECT_EQ(fetched.error->domain(), kHTTPSErrorDomain);
        EXPECT_EQ(fetched.error->code(), c.code) << fetched.error->description();
        EXPECT_FALSE(fetched.data);
    }
    // The certificate is rejected during the handshake, before an HTTP request is sent, so the
    // stranger never sees one.
    EXPECT_EQ(stranger.requestCount(), 0u);
    EXPECT_EQ(cachedFileCount(), 0u);
}

TEST_F(ServerResourceCacheTest, ANewIdentityRebuildsTheCredentialAndEarlierEntriesStillServe)
{
    // Stored up front, but not used until resourceID is pointed at it further down.
    auto second = storedIdentity("mdm: device-1 renewed");
    server.setAnswer("/a", {.body = "a"});
    server.setAnswer("/b", {.body = "b"});

    resourceID = identity.second;
    ASSERT_TRUE(fetch(*cache, url(server.url("/a"))).data);
    auto firstCredential = cache->credential();
    ASSERT_TRUE(firstCredential);
    // The same identity keeps its credential.
    ASSERT_TRUE(fetch(*cache, url(server.url("/a"))).data);
    // Compares with the earlier credential to show that it was reused, not rebuilt, when the
    // identity stayed the same. This second fetch is also a hit, so it adds no request.
    EXPECT_EQ(cache->credential(), firstCredential);

    resourceID = second.second;
    Fetched b = fetch(*cache, url(server.url("/b")));
    EXPECT_EQ(b.data, bytesOf("b"));
    // The change was noticed by the fetch itself; nothing told the cache that the identity had
    // been replaced.
    ASSERT_NE(cache->credential(), firstCredential);
    EXPECT_TRUE(cache->credential()->identity()->isEqual(*second.first));
    // One download of /a under the first identity and one of /b under the second, so index 1 is
    // the request that must carry the new certificate.
    ASSERT_EQ(server.requestCount(), 2u);
    EXPECT_EQ(server.requests()[1].clientCertificate, der(second.first));

    Fetched a = fetch(*cache, url(server.url("/a")));
    // Entries are found by URL, not by identity, so /a, downloaded under the old identity, is
    // still a hit under the new one.
    EXPECT_TRUE(a.beforeReturn);
    EXPECT_EQ(a.data, bytesOf("a"));
    EXPECT_EQ(server.requestCount(), 2u);
}

TEST_F(ServerResourceCacheTest, TheIdentityIsPresentedOnlyToAServerThatAsks)
{
    resourceID = identity.second;
    TestHTTPSServer quiet;
    quiet.setAnswer("/a", {.body = "a"});
    // The fixture's cache trusts only its own server, so each extra server gets a cache with
    // matching trust and a separate directory.
    auto quietCache = makeCache(quiet, root / "root" / "other-cache");
    ASSERT_TRUE(fetch(*quietCache, url(quiet.url("/a"))).data);
    ASSERT_EQ(quiet.requestCount(), 1u);
    // An identity was available, yet no certificate was recorded, because in TLS a client sends
    // one only when the server requests it.
    EXPECT_FALSE(quiet.requests()[0].clientCertificate);

    // Requiring the certificate, not just asking, means that the download can succeed only if the
    // identity was really presented.
    TestHTTPSServer demanding({.askForClientCertificate = true, .requireClientCertificate = true});
    demanding.setAnswer("/a", {.body = "a"});
    auto demandingCache = makeCache(demanding, root / "root" / "third-cache");
    ASSERT_TRUE(fetch(*demandingCache, url(demanding.url("/a"))).data);
    ASSERT_EQ(demanding.requestCount(), 1u);
    EXPECT_EQ(demanding.requests()[0].clientCertificate, der(identity.first));
}

TEST_F(ServerResourceCacheTest, RemovingAllCachedResourcesMakesTheNextFetchDownloadAgain)
{
    resourceID = identity.second;
    server.setAnswer("/a", {.body = "a"});
    ASSERT_TRUE(fetch(*cache, url(server.url("/a"))).data);
    cache->removeAllCachedResources();
    EXPECT_TRUE(log->contains("Removing all cached resources"));
    EXPECT_EQ(cachedFileCount(), 0u);
    Fetched again = fetch(*cache, url(server.url("/a")));
    // A false value means the fetch went back to the network, so the removal also reached whatever
    // the cache uses to recognise a hit, not just the files.
    EXPECT_FALSE(again.beforeReturn);
    EXPECT_EQ(server.requestCount(), 2u);
}

TEST_F(ServerResourceCacheTest, The201stFileDropsTheLeastRecentlyUsed)
{
    resourceID = identity.second;
    const std::size_t limit = LRNServerResourceCache::kLimits.maximumFileCount;
    EXPECT_EQ(limit, 200u);
    EXPECT_EQ(LRNServerResourceCache::kLimits.maximumTotalFileSize, 104'857'600u);
    // Runs from 0 to the limit inclusive, so with a limit of 200 it stores 201 files. The bodies
    // are a few bytes each, which keeps the total far below the size limit and leaves the file
    // count as the sole cause of eviction.
    for (std::size_t i = 0; i <= limit; ++i) {
        const std::string path = "/r/" + std::to_string(i);
        server.setAnswer(path, {.body = path});
        ASSERT_TRUE(fetch(*cache, url(server.url(path))).data) << path;
        // The first stays in use; the second is then the least recently used.
        if (i > 0) {
            // Must be a hit on every round. Before /r/200 arrives, /r/0 has just been used and
            // /r/1 has not been touched since its download, so /r/1 is the entry to go.
            ASSERT_TRUE(fetch(*cache, url(server.url("/r/0"))).beforeReturn);
        }
    }
    EXPECT_EQ(cachedFileCount(), limit);
    // One request for each of the 201 paths; the repeated fetches of /r/0 were hits and add none.
    EXPECT_EQ(server.requestCount(), limit + 1);
    EXPECT_TRUE(fetch(*cache, url(server.url("/r/0"))).beforeReturn);
    EXPECT_FALSE(fetch(*cache, url(server.url("/r/1"))).beforeReturn);
}

TEST_F(ServerResourceCacheTest, WithoutACacheDirectoryEveryFetchStillCompletesOnceWithAnError)
{
    resourceID = identity.second;
    root.writeFile("root/not-a-directory", "a file where the directory should be");
    // The parent of this path is a regular file, so creating the directory fails, and the cache is
    // left without a file store.
    auto broken = makeCache(server, root / "root" / "not-a-directory" / "cache");
    EXPECT_TRUE(log->contains("Error creating user resource cache directory: "));
    EXPECT_FALSE(broken->fileCache());
    server.setAnswer("/a", {.body = "a"});
    for (int i = 0; i < 2; ++i) {
        Fetched fetched = fetch(*broken, url(server.url("/a")));
        ASSERT_TRUE(fetched.error);
        EXPECT_FALSE(fetched.data);
    }
    // The failure is reported without contacting the server, even though identity, URL and answer
    // are all good.
    EXPECT_EQ(server.requestCount(), 0u);
}

// The daemon's own cache: the configuration manager's resource identity, the system container,
// and the environment's trust store.
class SharedServerResourceCacheTest : public ServerResourceCacheTest {
protected:
    // Runs after the base fixture's members exist, so the server's authority file can be named.
    // Overwriting is enabled because each test has a new server, and a value left by an earlier
    // one would point at the wrong authority.
    SharedServerResourceCacheTest()
    {
        ::setenv("LEARNERD_HTTPS_TRUST_STORE", server.certificateAuthorityFile().c_str(), 1);
        auto shared = OVKCredentialStoreUtility::sharedUtility();
        auto stored = shared->createIdentityWithCommonName("mdm: shared", nullptr);
        sharedIdentityID = shared->addItem(*stored, kGroup).value();
    }

    // Writes the profile that makes the configuration managed and names the shared identity. The
    // tests call it first, before the daemon or the shared cache is touched. It returns void
    // because ASSERT_TRUE needs that.
    void storeManagedProfile() const
    {
        std::filesystem::create_directories(root / "root" / "SystemContainer" / "Library");
        ASSERT_TRUE(PropertyListFile::write(root / "root" / "SystemContainer" / "Library" / "StudentConfiguration.plist",
                                            Value(Value::Dictionary{
                                                {std::string(kPWEDUOrganizationUUIDKey), Value(UUID::random().string())},
                                                {std::string(kPWEDUResourcePayloadCertificatePersistentIDKey), Value(sharedIdentityID)},
                                            })));
    }

    Value::Data sharedIdentityID;
};

TEST_F(SharedServerResourceCacheTest, AManagedConfigurationChangeEmptiesTheCache)
{
    storeManagedProfile();
    auto daemon = LRNDaemon::make([](int) {});
    // The type is a set of bits, so this tests for the managed one and ignores others. It also
    // confirms that the stored profile was picked up.
    ASSERT_TRUE(LRNConfigurationManager::sharedManager()->configurationType() & OVKConfigurationTypeManaged);
    server.setAnswer("/a", {.body = "a"});
    const URL a = url(server.url("/a"));
    ASSERT_TRUE(fetch(*LRNServerResourceCache::sharedCache(), a).data);
    // Proves that there is an entry to lose; without it, the download at the end would say nothing
    // about the notification.
    ASSERT_TRUE(fetch(*LRNServerResourceCache::sharedCache(), a).beforeReturn);
    EXPECT_EQ(root.modeOf("root/SystemContainer/Library/Caches/Resources") & 0777, 0700u);

    NotificationCenter::defaultCenter()->post(std::string(LRNConfigurationManagerDidUpdateConfigurationNotificationName));
    // Moves the test clock on by a second after the post, before the removal is looked for.
    clock->advance(1.0);
    EXPECT_TRUE(log->contains("Removing all cached resources"));
    Fetched again = fetch(*LRNServerResourceCache::sharedCache(), a);
    EXPECT_FALSE(again.beforeReturn);
    EXPECT_EQ(server.requestCount(), 2u);
}

TEST_F(SharedServerResourceCacheTest, TheRequestOperationAnswersTheFetchedBytesAndPassesErrorsOn)
{
    storeManagedProfile();
    server.setAnswer("/a", {.body = "resource"});
    // A row with data expects success, and its code and domain are not read. A row without data
    // expects an error with that domain and code.
    struct Case {
        const char* name;
        std::optional<URL> resourceURL;
        std::optional<Value::Data> data;
        std::int64_t code;
        std::string domain;
    };
    // The order matters: the second row is a hit because the first downloaded the same URL. No
    // answer was set for /missing, and the server replies with 404.
    const Case cases[] = {
        {"a download", url(server.url("/a")), bytesOf("resource"), 0, ""},
        {"a hit", url(server.url("/a")), bytesOf("resource"), 0, ""},
        {"no URL", std::nullopt, std::nullopt, 2, std::string(OVKErrorDomain)},
        {"a missing resource", url(server.url("/missing")), std::nullopt, 404, "HTTP"},
    };
    auto queue = RLYOperationQueue::make("test");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto request = std::make_shared<OVKFetchResourceRequest>();
        request->resourceURL = c.resourceURL;
        // Validation accepts a request with no URL as well, so error 2 in the third row comes from
        // running the operation and not from this check.
        ASSERT_TRUE(LRNFetchResourceOperation::validateRequest(request, nullptr));
        auto operation = LRNFetchResourceOperation::make(request, LRNTaskOperationContext::make(), {});
        queue->addOperation(operation);
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return operation->isFinished(); }, 30.0));
        if (c.data) {
            // The streamed text is evaluated only when the assertion fails, so the null error of a
            // successful operation is not dereferenced.
            ASSERT_FALSE(operation->error()) << operation->error()->description();
            auto result = std::dynamic_pointer_cast<const OVKFetchResourceResultObject>(operation->resultObject().object());
            ASSERT_TRUE(result);
            EXPECT_EQ(result->resourceData, *c.data);
        } else {
            ASSERT_TRUE(operation->error());
            EXPECT_TRUE(operation->error()->is(c.domain, c.code));
        }
    }
    // One request for /a and one for /missing; the hit and the row without a URL reach no server.
    EXPECT_EQ(server.requestCount(), 2u);

    // A request of another class must be refused, with the parameter named as "request".
    const RequestValidationCase validations[] = {
        {"another request", &LRNFetchResourceOperation::validateRequest, std::make_shared<OVKEmptyRequest>(), "request", OVKErrorDomain}};
    expectRequestValidation(validations);
}

// The client does not wait for the download it gave up: the cancel answers while the server
// still holds its answer back.
TEST_F(SharedServerResourceCacheTest, ACancelledRequestOperationEndsWith404AtOnceDuringItsDownload)
{
    storeManagedProfile();
    server.setAnswer("/held", {.body = "late", .held = true});
    auto request = std::make_shared<OVKFetchResourceRequest>();
    request->resourceURL = url(server.url("/held"));
    auto operation = LRNFetchResourceOperation::make(request, LRNTaskOperationContext::make(), {});
    auto queue = RLYOperationQueue::make("test");
    queue->addOperation(operation);
    // Waiting until the server has seen the request makes sure that the cancel lands in the middle
    // of the download and not before it starts.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return server.requestCount() == 1; }, 30.0));
    EXPECT_FALSE(operation->isFinished());

    operation->cancel();
    // The server's answer is still held at this point, so the operation can finish only because of
    // the cancel.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return operation->isFinished(); }, 30.0)) << "still waiting for the download";
    ASSERT_TRUE(operation->error());
    // The domain counts as much as the code: a resource missing on the server also ends in an
    // error, but in the domain HTTP.
    EXPECT_TRUE(operation->error()->is(RLYErrorDomain, kRLYCancelledErrorCode)) << operation->error()->description();
    // Released only after the checks, so the late answer cannot be what ended the operation.
    server.releaseHeldAnswers();
}

TEST_F(SharedServerResourceCacheTest, TheConfigurationInterfaceAndTheRequestOperationAnswerTheSameBytes)
{
    storeManagedProfile();
    // Granted before the session connects, so that the configuration interface will accept this
    // user.
    grantEntitlementsToThisUser({{"com.quillon.learnerd.configuration", true}});
    auto daemon = LRNDaemon::make([](int) {});
    ErrorPtr listening;
    ASSERT_TRUE(daemon->startListening(&listening)) << listening->description();
    auto pane = RLYTaskClientSession::make(DaemonSettings::shared()->socketPath(), std::string(RLYWireMessage::kConfigurationInterface), {},
                                           {});
    ErrorPtr connecting;
    ASSERT_TRUE(pane->connect(&connecting)) << connecting->description();
    // Stops on invalidation too, so a refused connection ends the wait early and is reported by
    // the assertion below.
    RunLoop::main().runUntil([&] { return pane->isConnected() || pane->isInvalidated(); }, 5.0);
    ASSERT_TRUE(pane->isConnected());
    auto queue = RLYOperationQueue::make("test");

    server.setAnswer("/a", {.body = "resource"});
    // Each URL goes through the interface first and then through the operation. Both use the
    // shared cache, so in the first row the interface downloads and the operation gets a hit.
    const struct {
        const char* name;
        std::string resourceURL;
    } cases[] = {
        {"downloaded for the interface, a hit for the request", server.url("/a")},
        {"a hit for both", server.url("/a")},
        {"missing on the server", server.url("/missing")},
        {"not https", "file:///etc/passwd"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty optional means that no reply has come yet, which keeps that state apart from a
        // reply with no values.
        std::optional<Value::Array> reply;
        pane->call("fetchResourceFromURL", {Value(c.resourceURL)}, [&](Value::Array values, ErrorPtr) { reply = std::move(values); });
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return reply.has_value(); }, 30.0));
        // The reply is a pair of data and error, and both slots are present whichever one is
        // filled. The size is asserted before either is indexed.
        ASSERT_EQ(reply->size(), 2u);
        const Value& interfaceData = (*reply)[0];
        const ErrorPtr interfaceError = (*reply)[1].objectAs<Error>();

        auto request = std::make_shared<OVKFetchResourceRequest>();
        request->resourceURL = URL::fromString(c.resourceURL);
        auto operation = LRNFetchResourceOperation::make(request, LRNTaskOperationContext::make(), {});
        queue->addOperation(operation);
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return operation->isFinished(); }, 30.0));

        if (!operation->error()) {
            auto result = std::dynamic_pointer_cast<const OVKFetchResourceResultObject>(operation->resultObject().object());
            ASSERT_TRUE(result);
            EXPECT_EQ(result->resourceData, bytesOf("resource"));
            ASSERT_TRUE(interfaceData.data()) << interfaceData;
            EXPECT_EQ(*interfaceData.data(), result->resourceData);
            EXPECT_FALSE(interfaceError) << interfaceError->description();
        } else {
            EXPECT_TRUE(interfaceData.isNull()) << interfaceData;
            ASSERT_TRUE(interfaceError);
            // Domain and code are compared, so an error that crossed the socket must keep both.
            // The file URL checks this for a refusal and /missing for an HTTP status.
            EXPECT_TRUE(interfaceError->is(operation->error()->domain(), operation->error()->code()))
                << interfaceError->description() << " / " << operation->error()->description();
        }
    }
    // /a costs one request over two rows and four fetches. /missing costs two because failures are
    // not cached, and the file URL costs none.
    EXPECT_EQ(server.requestCount(), 3u) << "one download of the resource, the missing one asked for by each";
    pane->invalidate();
    runMainLoop();
}
