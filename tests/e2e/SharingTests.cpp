/*
 * Follows a student's share from a local client through the daemon to teachers on loopback, up to
 * the point where the share ends. The fixture stores the school's classes, starts the daemon and
 * connects the client; a test then connects a teacher, because a share is addressed by default to
 * the session the daemon knows for the class. Links reach the teacher as notifications, and a file
 * as the description of a resource the teacher fetches over HTTPS. A share of links alone ends at
 * once, while one with a file stays open until the download, a cancel or a failure. The simulated
 * sandbox service and the log show which tokens were used and whether their handles came back.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "daemon/configuration/LRNConfigurationManager.h"
#include "daemon/core/LRNDaemon.h"
#include "daemon/device/LRNShareOperation.h"
#include "platform/foundation/DaemonSettings.h"
#include "platform/foundation/RunLoop.h"
#include "platform/orvellakit/product/OVKConstants.h"
#include "platform/orvellakit/product/OVKDaemonRequests.h"
#include "platform/orvellakit/product/OVKError.h"
#include "platform/orvellakit/product/OVKHostResourcesOperation.h"
#include "platform/orvellakit/product/OVKResource.h"
#include "platform/orvellakit/product/OVKShareRequests.h"
#include "platform/orvellakit/task/RLYError.h"
#include "platform/orvellakit/task/RLYTaskClientOperation.h"
#include "platform/orvellakit/task/RLYTaskClientSession.h"
#include "platform/orvellakit/task/RLYWireMessage.h"
#include "platform/services/HTTPSService.h"
#include "platform/services/simulated/SimulatedTablet.h"
#include "support/TestCertificateAuthority.h"
#include "support/TestTeacher.h"
#include "tests/daemon/core/CoreTestEnvironment.h"
#include "tests/daemon/core/SharedDaemon.h"
#include "tests/daemon/core/ManagedSchool.h"

namespace {

// SetUp registers this token with the simulated sandbox service; the one below is never
// registered, so consuming it fails.
constexpr std::string_view kValidToken = "token-for-notes";
constexpr std::string_view kRefusedToken = "SECRET-TOKEN-BYTES";

// The pointer leads into the dictionary and is good only as long as that entry lives; a missing
// key gives null.
const Value* lookup(const Value::Dictionary& dictionary, std::string_view key)
{
    auto it = dictionary.find(key);
    return it == dictionary.end() ? nullptr : &it->second;
}

Value::Data bytes(std::string_view text)
{
    return Value::Data(text.begin(), text.end());
}

// A supervised school tablet enrolled in classes 3 and 4 (the school's authority issues the
// teachers' identities), browsing on loopback and listening on its local socket; teachers on
// loopback, and a local client (another app of the student's) that shares with them.
class SharingTest : public CoreTest {
protected:
    // The tablet and its classes are set up before the daemon starts. `identityName` and
    // `trustsTheSchool` are read here, so a derived fixture has to change them in its constructor,
    // which runs before SetUp.
    void SetUp() override
    {
        SimulatedTablet::shared()->profileConnection()->setSupervised(true);
        shareddaemon::browseOnLoopback();
        if (trustsTheSchool)
            managedschool::store(identityName, {school.certificate()}, {3, 4});
        else
            managedschool::storeWithAnchorList(identityName, std::vector<std::shared_ptr<const Certificate>>{}, {3, 4});
        ASSERT_NO_FATAL_FAILURE(shareddaemon::start(daemon));
        ErrorPtr error;
        // The empty third argument names no teacher session, which makes this a local app. The
        // fixture for schools that cannot host passes a session identifier in the same place to
        // speak as a teacher.
        app = RLYTaskClientSession::make(DaemonSettings::shared()->socketPath(), std::string(RLYWireMessage::kTaskInterface), {}, {});
        ASSERT_TRUE(app->connect(&error)) << error->description();
        ASSERT_TRUE(runUntil([&] { return app->isConnected(); }));
        sandbox()->addValidToken(std::string(kValidToken));
        std::filesystem::create_directories(outside);
    }
    void TearDown() override
    {
        // A cancel only asks, so the wait below lets the operations end while the session is still
        // up. Their handlers point at this fixture and must not run once it is gone.
        for (const auto& request : requests)
            if (!request->isFinished()) request->cancel();
        runUntil([&] {
            for (const auto& request : requests)
                if (!request->isFinished()) return false;
            return true;
        });
        app->invalidate();
        runMainLoop();
    }

    // Ten seconds is a guard, not a delay: it returns as soon as the predicate holds, and false if
    // it never does, so callers check the result.
    static bool runUntil(const std::function<bool()>& predicate) { return RunLoop::main().runUntil(predicate, 10.0); }
    static std::shared_ptr<SimulatedSandboxExtensionService> sandbox() { return SimulatedTablet::shared()->sandboxExtensionService(); }

    // A teacher of the class, connected and active.
    std::shared_ptr<TestTeacher> connectTeacher(std::uint32_t group, std::string_view name = "leader: Ms Math")
    {
        TestTeacher::Options options;
        options.group = managedschool::group(group);
        options.identity = school.issue(name);
        auto teacher = TestTeacher::make(std::move(options));
        // The daemon picks its own beacon port, so the port is read from the running browser and
        // the daemon has to be started first.
        teacher->startAdvertising(daemon->sessionBrowser()->beaconPort());
        EXPECT_TRUE(teacher->waitUntilConnected());
        // A connection seen from the teacher's side is not enough: sessionOf() reads the daemon's
        // list, so a share made before the class is active there would have an empty target.
        // EXPECT is used because a function that returns a value can't use ASSERT.
        EXPECT_TRUE(runUntil([&] { return isActive(group); }));
        runMainLoop();
        return teacher;
    }
    bool isActive(std::uint32_t group) const
    {
        // Identifiers are compared by value, since managedschool::group() and the daemon need not
        // hand out the same object.
        for (const auto& course : daemon->activeCourseIdentifiers())
            if (course->isEqual(*managedschool::group(group))) return true;
        return false;
    }
    // The string form of the teacher session the daemon knows for the class.
    std::string sessionOf(std::uint32_t group) const
    {
        for (const auto& identifier : daemon->activeSessionIdentifiers())
            if (identifier->groupIdentifier()->isEqual(*managedschool::group(group))) return identifier->stringValue();
        // An empty string means the daemon knows no session for the class.
        return {};
    }
    // Meant for literals that parse; the result is dereferenced unchecked.
    static URL url(std::string_view text) { return *URL::fromString(text); }
    static URL fileURL(const std::filesystem::path& path) { return *URL::fileURLWithPath(path); }
    std::filesystem::path writeFile(const std::string& name, const std::string& contents) const
    {
        // The temporary stream closes at the end of this statement, so the contents are written
        // before the path is handed to a share.
        std::ofstream(outside / name) << contents;
        return outside / name;
    }

    std::shared_ptr<OVKShareRequest> share(std::uint32_t group, std::vector<URL> urls, std::optional<std::string> target = std::nullopt) const
    {
        auto request = std::make_shared<OVKShareRequest>();
        request->courseIdentifier = managedschool::group(group);
        request->targetType = "instructor";
        // Without an explicit target, the session is looked up at the moment of the call, so the
        // teacher must already be active for the class.
        request->targetIdentifier = target ? *target : sessionOf(group);
        request->urls = std::move(urls);
        request->shareDescription = "Homework";
        request->sourceBundleIdentifier = "com.example.notes";
        return request;
    }
    // Sent from the local app; not waited for.
    std::shared_ptr<RLYTaskClientOperation> send(std::shared_ptr<Object> request)
    {
        auto operation = std::make_shared<RLYTaskClientOperation>(std::move(request));
        operation->setNotificationHandler([this](RLYTaskClientOperation&, const std::string& name, const Value::Dictionary& userInfo) {
            appNotifications.emplace_back(name, userInfo);
        });
        // Kept before it is queued, so TearDown can cancel it even if the test stops early.
        requests.push_back(operation);
        app->enqueueOperation(operation);
        return operation;
    }
    // Null means the share succeeded. After a timeout the expectation has failed and the error is
    // whatever the operation holds by then.
    static ErrorPtr finish(const std::shared_ptr<RLYTaskClientOperation>& operation)
    {
        EXPECT_TRUE(runUntil([&] { return operation->isFinished(); }));
        return operation->error();
    }
    // A missing error, a missing key and a value that isn't a string all give an empty string, so
    // a comparison fails with a readable message and doesn't crash.
    static std::string keyPath(const ErrorPtr& error)
    {
        const Value* path = error ? lookup(error->userInfo(), kOVKInvalidParameterErrorKey) : nullptr;
        return path && path->string() ? *path->string() : std::string();
    }

    // The teacher's download of a published resource, presenting `identity` and trusting the
    // class identity the tablet presents.
    struct Downloaded {
        // A finished download has a response, a refused one an error; both stay empty when the
        // resource description can't be read.
        std::optional<HTTPSResponse> response;
        ErrorPtr error;
    };
    Downloaded download(const Value& resource, const std::shared_ptr<const Identity>& identity)
    {
        const auto* dictionary = resource.dictionary();
        auto described = dictionary ? OVKResource::makeWithDictionary(*dictionary) : nullptr;
        EXPECT_TRUE(described);
        // The expectation above doesn't stop the function, so this keeps a null description from
        // being used.
        if (!described) return {};
        HTTPSDownload fetch;
        fetch.url = described->url;
        fetch.description = "teacher";
        fetch.credential = std::make_shared<HTTPSClientCredential>(identity, std::vector<std::shared_ptr<const Certificate>>{identity->certificate()});
        // 1 << 20 is 1,048,576 bytes, far above the few bytes these tests serve.
        fetch.maximumBodySize = 1 << 20;
        // The teacher trusts exactly the certificate of the tablet's identity for class 3, so this
        // helper fits only files shared with that class.
        fetch.trustedAnchors = std::vector<std::shared_ptr<const Certificate>>{
            LRNConfigurationManager::sharedManager()->clientIdentityForGroupIdentifier(managedschool::group(3))->certificate()};
        // Empty until the callback has run, which tells "no answer yet" apart from an answer that
        // carries only an error.
        std::optional<Downloaded> downloaded;
        https->download(std::move(fetch), [&](std::optional<HTTPSResponse> response, ErrorPtr error) {
            downloaded = Downloaded{std::move(response), std::move(error)};
        });
        EXPECT_TRUE(runUntil([&] { return downloaded.has_value(); }));
        return downloaded.value_or(Downloaded{});
    }
    // A missing key gives an empty value, so callers can compare or ask for its type without a
    // null check. Otherwise the reference leads into the dictionary passed in, which has to
    // outlive it.
    static const Value& entry(const Value::Dictionary& userInfo, std::string_view key)
    {
        static const Value none;
        const Value* value = lookup(userInfo, key);
        return value ? *value : none;
    }
    // Looks for the text anywhere in a message. The tests use it to show that no token was logged,
    // so a partial match must count.
    bool logMentions(std::string_view text) const
    {
        for (const auto& record : log->records())
            if (record.fullMessage.find(text) != std::string::npos) return true;
        return false;
    }

    std::optional<std::string> identityName = "member: s1";
    // Off: the classes name an anchor list that trusts nobody.
    bool trustsTheSchool = true;
    // Issues the teachers' identities and, unless a fixture turns that off, is the anchor the
    // classes trust.
    TestCertificateAuthority school{"School Authority"};
    std::shared_ptr<LRNDaemon> daemon;
    std::shared_ptr<RLYTaskClientSession> app;
    std::vector<std::shared_ptr<RLYTaskClientOperation>> requests;
    // Filled by the handler that send() installs, so it holds what the local app hears, not what
    // the teachers hear.
    std::vector<std::pair<std::string, Value::Dictionary>> appNotifications;
    // Only a path at this point; SetUp creates the directory.
    std::filesystem::path outside = root / "Documents";
    std::shared_ptr<HTTPSSession> https = HTTPSSession::make(HTTPSSessionConfiguration{});
};

TEST_F(SharingTest, ValidationChecksTheClassThenEachRequiredFieldInOrder)
{
    // Builds a new request on each call, so a row spoils only its own copy.
    auto complete = [] {
        auto request = std::make_shared<OVKShareRequest>();
        request->courseIdentifier = managedschool::group(3);
        request->targetType = "instructor";
        request->targetIdentifier = "anything";
        request->urls = {*URL::fromString("https://example.com/")};
        return request;
    };
    struct Row {
        std::function<std::shared_ptr<Object>()> make;
        std::string keyPath;
    };
    // The middle rows lack two fields at once to pin the order. With both the course and the
    // target type missing, the error must name the course. The first row is another kind of
    // request, so the error names the request itself.
    const std::vector<Row> rows{
        {[] { return std::make_shared<OVKEmptyRequest>(); }, "request"},
        {[&] { auto r = complete(); r->courseIdentifier = nullptr; r->targetType.reset(); return r; }, "request.courseIdentifier"},
        {[&] { auto r = complete(); r->targetType.reset(); r->targetIdentifier.reset(); return r; }, "request.targetType"},
        {[&] { auto r = complete(); r->targetIdentifier.reset(); r->urls.clear(); return r; }, "request.targetIdentifier"},
        {[&] { auto r = complete(); r->urls.clear(); return r; }, "request.urls"},
    };
    for (const auto& row : rows) {
        ErrorPtr error;
        EXPECT_FALSE(LRNShareOperation::validateRequest(row.make(), &error)) << row.keyPath;
        ASSERT_TRUE(error) << row.keyPath;
        EXPECT_TRUE(error->is(OVKErrorDomain, 2)) << error->description();
        EXPECT_EQ(keyPath(error), row.keyPath);
        // A caller may pass no place for the error; the request is refused all the same.
        EXPECT_FALSE(LRNShareOperation::validateRequest(row.make(), nullptr));
    }
    ErrorPtr error;
    auto group = complete();
    // Validation asks only that a target type is present. "group" passes here and is refused
    // later, when the share runs, as the run-time refusals below show.
    group->targetType = "group";
    EXPECT_TRUE(LRNShareOperation::validateRequest(group, &error));
    EXPECT_EQ(error, nullptr);
}

TEST_F(SharingTest, TwoLinksAndAFileReachTheTeacherInOrderAndTheShareEndsAfterItsOneDownloadOverTLS)
{
    auto teacher = connectTeacher(3);
    const std::filesystem::path notes = writeFile("notes.txt", "The notes of today.");
    // The file stands between the links on purpose: the links arrive first, in their own order,
    // and the file comes third.
    auto request = share(3, {url("https://example.com/a"), fileURL(notes), url("https://example.com/b")});
    request->sandboxExtensions = std::map<std::string, Value::Data>{{"1", bytes(kValidToken)}, {"2", bytes(kRefusedToken)}};
    auto operation = send(request);

    // Two links and one file make three notifications; the last one carries the file as an array
    // of one resource.
    ASSERT_TRUE(runUntil([&] { return teacher->notifications().size() == 3; }));
    const auto& heard = teacher->notifications();
    for (const auto& [name, userInfo] : heard) {
        EXPECT_EQ(name, OVKStudentDidShareURLNotificationName);
        EXPECT_EQ(entry(userInfo, OVKSharedURLDisplayNameUserInfoKey), Value("Homework"));
        EXPECT_EQ(entry(userInfo, OVKSharedURLSourceBundleIdentifierUserInfoKey), Value("com.example.notes"));
    }
    EXPECT_EQ(entry(heard[0].second, OVKSharedURLUserInfoKey), Value("https://example.com/a"));
    EXPECT_EQ(entry(heard[1].second, OVKSharedURLUserInfoKey), Value("https://example.com/b"));
    const Value& resources = entry(heard[2].second, OVKSharedURLResourcesKey);
    ASSERT_TRUE(resources.array());
    ASSERT_EQ(resources.array()->size(), 1u);
    auto resource = OVKResource::makeWithDictionary(*resources.array()->front().dictionary());
    ASSERT_TRUE(resource);
    EXPECT_EQ(resource->name, "notes.txt");
    // "The notes of today." is 19 bytes, with no line end added by writeFile().
    EXPECT_EQ(resource->size, 19);
    EXPECT_EQ(resource->url.scheme(), "https");
    EXPECT_EQ(resource->url.host(), "127.0.0.1");
    // The links are delivered, but the share stays open because the file hasn't been fetched yet.
    EXPECT_FALSE(operation->isFinished());

    // The refused token is skipped and named by its length only; the file is hosted all the same.
    EXPECT_EQ(sandbox()->handlesGivenOut().size(), 1u);
    EXPECT_TRUE(log->contains("sandbox_extension_consume failed with error 22 for tokenData \"<18 bytes>\""));
    EXPECT_FALSE(logMentions(kRefusedToken));
    EXPECT_FALSE(logMentions(kValidToken));

    // Another authority's teacher is refused by the hosting during the handshake.
    TestCertificateAuthority elsewhere{"Another Authority"};
    // The stranger presents an identity from an authority the class doesn't trust. The failure is
    // an HTTPS error without any response, and it doesn't use up the one download, so the share is
    // still open afterwards.
    Downloaded stranger = download(resources.array()->front(), elsewhere.issue("leader: Mr Stranger"));
    EXPECT_FALSE(stranger.response);
    ASSERT_TRUE(stranger.error);
    EXPECT_EQ(stranger.error->domain(), kHTTPSErrorDomain);
    EXPECT_FALSE(operation->isFinished());

    // A newly issued identity will do: what counts is that the school's authority signed it.
    Downloaded fetched = download(resources.array()->front(), school.issue("leader: Ms Math"));
    ASSERT_TRUE(fetched.response) << (fetched.error ? fetched.error->description() : "");
    EXPECT_EQ(fetched.response->statusCode, 200);
    EXPECT_EQ(fetched.response->body, bytes("The notes of today."));
    // The completed download is what ends the share, and it ends without an error.
    EXPECT_EQ(finish(operation), nullptr);
    EXPECT_TRUE(log->contains("started download - " + notes.string()));
    EXPECT_TRUE(log->contains("finished download - " + notes.string()));
    EXPECT_TRUE(log->contains("Host operation did finish successfully"));

    // Every handle was given back once, and the files are no longer served.
    EXPECT_EQ(sandbox()->releasedHandles(), sandbox()->handlesGivenOut());
    EXPECT_TRUE(sandbox()->heldHandles().empty());
    // The same resource description is used again, so only the end of the hosting can explain the
    // missing response.
    Downloaded again = download(resources.array()->front(), school.issue("leader: Ms Math"));
    EXPECT_FALSE(again.response);
}

TEST_F(SharingTest, RefusalsAtRunTimeComeBeforeAnythingIsPostedOrHosted)
{
    auto teacher = connectTeacher(3);
    auto otherTeacher = connectTeacher(4, "leader: Mr Art");
    std::error_code ignored;
    const std::filesystem::path inRoot = DaemonSettings::shared()->root() / "Library" / "secret.plist";
    std::filesystem::create_directories(inRoot.parent_path());
    std::ofstream(inRoot) << "state";
    // The link's own path lies outside the daemon's root and only its target is inside, so a check
    // of the path as given would let it through.
    const std::filesystem::path linkToRoot = outside / "innocent.txt";
    std::filesystem::create_symlink(inRoot, linkToRoot);
    // A pipe exists and has a name like a file, but opening one to read can block until someone
    // writes to it.
    const std::filesystem::path fifo = outside / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    struct Row {
        std::string what;
        std::shared_ptr<OVKShareRequest> request;
        std::int64_t code;
        std::string key;
        std::string value;
    };
    auto group = share(3, {url("https://example.com/a")});
    group->targetType = "group";
    // Well formed and for the right class, but not the session that is connected, so it gets past
    // the format check and fails on presence.
    const std::string otherSession = managedschool::group(3)->stringValue() + "@10.9.9.9";
    // The rows with a bad file also carry a good link: if files were checked only after posting,
    // that link would reach the teacher. The first row borrows the session of class 3, because
    // sessionOf(5) would be empty. The row for another class pairs course 3 with the session of
    // class 4, and the error names the course.
    std::vector<Row> rows{
        {"a class whose teacher is not here", share(5, {url("https://example.com/a")}, sessionOf(3)), 12,
         std::string(kOVKItemNameErrorKey), managedschool::group(5)->stringValue()},
        {"a group", group, 2, std::string(kOVKInvalidParameterErrorKey), "request.targetType"},
        {"a target that is no session", share(3, {url("https://example.com/a")}, std::string("not a session")), 2,
         std::string(kOVKInvalidParameterErrorKey), "request.targetIdentifier"},
        {"a teacher of another class", share(3, {url("https://example.com/a")}, sessionOf(4)), 2,
         std::string(kOVKInvalidParameterErrorKey), "request.courseIdentifier"},
        {"a teacher no longer here", share(3, {url("https://example.com/a")}, otherSession), 15,
         std::string(kOVKSessionIdentifierStringErrorKey), otherSession},
        {"a file of the daemon's", share(3, {url("https://example.com/a"), fileURL(inRoot)}), 2, std::string(kOVKInvalidParameterErrorKey),
         "request.urls"},
        {"a link into the daemon's files", share(3, {url("https://example.com/a"), fileURL(linkToRoot)}), 2,
         std::string(kOVKInvalidParameterErrorKey), "request.urls"},
        {"a directory", share(3, {url("https://example.com/a"), fileURL(outside)}), 2, std::string(kOVKInvalidParameterErrorKey),
         "request.urls"},
        {"a pipe", share(3, {url("https://example.com/a"), fileURL(fifo)}), 2, std::string(kOVKInvalidParameterErrorKey), "request.urls"},
        {"a missing file", share(3, {url("https://example.com/a"), fileURL(outside / "gone.txt")}), 2,
         std::string(kOVKInvalidParameterErrorKey), "request.urls"},
    };
    for (auto& row : rows) {
        // Each request brings a token that would work, so the final check that none was consumed
        // means something.
        row.request->sandboxExtensions = std::map<std::string, Value::Data>{{"1", bytes(kValidToken)}};
        ErrorPtr error = finish(send(row.request));
        ASSERT_TRUE(error) << row.what;
        EXPECT_TRUE(error->is(OVKErrorDomain, row.code)) << row.what << ": " << error->description();
        const Value* value = lookup(error->userInfo(), row.key);
        EXPECT_TRUE(value && value->string() && *value->string() == row.value) << row.what << ": " << error->description();
    }
    // Nothing reached the teacher (its own request's answer comes after anything sent before it),
    // nothing was consumed.
    EXPECT_EQ(teacher->send(std::make_shared<OVKEmptyRequest>())->error(), nullptr);
    EXPECT_TRUE(teacher->notifications().empty());
    EXPECT_EQ(otherTeacher->send(std::make_shared<OVKEmptyRequest>())->error(), nullptr);
    EXPECT_TRUE(otherTeacher->notifications().empty());
    EXPECT_TRUE(sandbox()->consumedTokens().empty());
}

TEST_F(SharingTest, LinksAloneEndAtOnceWithoutConsumingAnExtension)
{
    auto teacher = connectTeacher(3);
    auto request = share(3, {url("https://example.com/a"), url("https://example.com/b")});
    request->sandboxExtensions = std::map<std::string, Value::Data>{{"1", bytes(kValidToken)}};
    EXPECT_EQ(finish(send(request)), nullptr);
    // The share can end for the app before the teacher has read both links, so their arrival is
    // waited for separately.
    ASSERT_TRUE(runUntil([&] { return teacher->notifications().size() == 2; }));
    // The token was valid and supplied, but without a file there is nothing to open and it stays
    // unused.
    EXPECT_TRUE(sandbox()->consumedTokens().empty());
}

TEST_F(SharingTest, ACancelledShareStopsItsHostingAndGivesItsExtensionsBack)
{
    auto teacher = connectTeacher(3);
    auto request = share(3, {fileURL(writeFile("notes.txt", "notes"))});
    // A token with a NUL inside is not given to the service at all.
    request->sandboxExtensions = std::map<std::string, Value::Data>{{"1", bytes(kValidToken)}, {"2", Value::Data{'a', 0, 'b'}}};
    auto operation = send(request);
    ASSERT_TRUE(runUntil([&] { return teacher->notifications().size() == 1; }));
    // Of the two tokens only the valid one reaches the service; the one with the NUL shows up in
    // the log by its length of 3 bytes.
    EXPECT_EQ(sandbox()->consumedTokens(), std::vector<std::string>{std::string(kValidToken)});
    EXPECT_TRUE(log->contains("for tokenData \"<3 bytes>\""));
    // Copied, because the description is used again after the share has been cancelled.
    const Value resource = entry(teacher->notifications()[0].second, OVKSharedURLResourcesKey).array()->front();

    operation->cancel();
    ErrorPtr error = finish(operation);
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->is(RLYErrorDomain, kRLYCancelledErrorCode)) << error->description();
    EXPECT_EQ(sandbox()->releasedHandles(), sandbox()->handlesGivenOut());
    // Hosting runs on a queue of its own, which may empty a little after the request has finished.
    ASSERT_TRUE(runUntil([&] { return LRNShareOperation::resourceHostingQueue()->operations().empty(); }));
    Downloaded late = download(resource, school.issue("leader: Ms Math"));
    EXPECT_FALSE(late.response);
}

TEST_F(SharingTest, AShareFromATeachersSessionIsRefused)
{
    auto teacher = connectTeacher(3);
    // Sent over the teacher's own session and not the app's; the request itself is complete, so
    // the sender is the reason for the refusal.
    auto refused = teacher->send(share(3, {fileURL(writeFile("notes.txt", "notes"))}));
    ASSERT_TRUE(refused->isFinished());
    ASSERT_TRUE(refused->error());
    EXPECT_TRUE(refused->error()->is(RLYErrorDomain, 403)) << refused->error()->description();
    EXPECT_TRUE(teacher->notifications().empty());
}

TEST_F(SharingTest, BrowsingTellsTheTargetsNowAndAfterEachChangeUntilCancelled)
{
    auto browse = send(std::make_shared<OVKBrowseForShareTargetsRequest>());
    // The first notification comes without any change, and its list is empty because no teacher is
    // connected yet.
    ASSERT_TRUE(runUntil([&] { return appNotifications.size() == 1; }));
    EXPECT_EQ(appNotifications[0].first, OVKShareTargetsDidChangeNotificationName);
    EXPECT_EQ(entry(appNotifications[0].second, OVKShareTargetsUserInfoKey), Value(Value::Array{}));

    auto math = connectTeacher(3);
    // Looks at the latest notification and not at a count, since several may come while a teacher
    // connects.
    ASSERT_TRUE(runUntil([&] {
        const Value& targets = entry(appNotifications.back().second, OVKShareTargetsUserInfoKey);
        return targets.array() && targets.array()->size() == 1;
    }));
    // Copied, because later notifications take the place at the back.
    const Value::Dictionary target = *entry(appNotifications.back().second, OVKShareTargetsUserInfoKey).array()->front().dictionary();
    // The whole dictionary is compared, so an added or missing key fails too. The display name is
    // "Teacher" although the identity was issued to "leader: Ms Math".
    EXPECT_EQ(target, (Value::Dictionary{{"courseIdentifier", Value(managedschool::group(3)->stringValue())},
                                         {"type", Value("instructor")},
                                         {"identifier", Value(sessionOf(3))},
                                         {"displayName", Value("Teacher")},
                                         {"secondaryName", Value("Class 3")},
                                         {"group", Value(false)},
                                         {"course", Value(false)},
                                         {"instructor", Value(true)},
                                         {"supportsFileURLs", Value(true)}}));

    auto art = connectTeacher(4, "leader: Mr Art");
    ASSERT_TRUE(runUntil([&] { return entry(appNotifications.back().second, OVKShareTargetsUserInfoKey).array()->size() == 2; }));
    EXPECT_TRUE(log->contains("Share targets did change"));

    browse->cancel();
    ErrorPtr error = finish(browse);
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->is(RLYErrorDomain, kRLYCancelledErrorCode));
    // The count is taken after the cancel has finished; a notification that came before that is
    // allowed.
    const std::size_t heard = appNotifications.size();
    // A teacher leaving changes the targets. The test waits until the daemon has noticed and then
    // runs the loop once more, so a stray notification would have had its chance to arrive.
    art->session()->invalidate();
    ASSERT_TRUE(runUntil([&] { return !isActive(4); }));
    runMainLoop();
    EXPECT_EQ(appNotifications.size(), heard);
}

// Schools whose classes cannot host files; a local client speaks as the class's teacher. The links
// are posted, then the share ends with 17 and nothing is hosted.
class SharingThatCannotHostTest : public SharingTest {
protected:
    void expectFilesEndWith17AfterTheLinks()
    {
        // The session identifier names class 3 without an address, and connecting with it makes
        // the class active.
        auto teacher = RLYTaskClientSession::make(
            DaemonSettings::shared()->socketPath(), std::string(RLYWireMessage::kTaskInterface),
            {{std::string(OVKTaskClientSessionIdentifierUserInfoKey), Value(managedschool::group(3)->stringValue())}}, {});
        ErrorPtr error;
        ASSERT_TRUE(teacher->connect(&error)) << error->description();
        // share() below looks up the session for class 3, so the class has to be active first.
        ASSERT_TRUE(runUntil([&] { return isActive(3); }));
        runMainLoop();

        ErrorPtr ended = finish(send(share(3, {url("https://example.com/a"), fileURL(writeFile("notes.txt", "notes"))})));
        ASSERT_TRUE(ended);
        EXPECT_TRUE(ended->is(OVKErrorDomain, 17)) << ended->description();
        // The error carries no details, unlike the refusals that name a key path.
        EXPECT_TRUE(ended->userInfo().empty());
        EXPECT_TRUE(LRNShareOperation::resourceHostingQueue()->operations().empty());
        // This session isn't among those TearDown closes, so it is closed here, and the loop runs
        // once to let that take effect.
        teacher->invalidate();
        runMainLoop();
    }
};

// The same school without a student identity.
class SharingWithoutIdentityTest : public SharingThatCannotHostTest {
protected:
    // Done in the constructor because SetUp reads the name when it stores the classes; without a
    // name they get no identity to serve files with.
    SharingWithoutIdentityTest() { identityName.reset(); }
};

// The same school with an anchor list that trusts nobody.
class SharingWithoutAnchorsTest : public SharingThatCannotHostTest {
protected:
    // SetUp then stores an anchor list that is present but empty, so no teacher's certificate
    // could be accepted for a download.
    SharingWithoutAnchorsTest() { trustsTheSchool = false; }
};

TEST_F(SharingWithoutIdentityTest, FilesForAClassWithoutAnIdentityEndWith17AfterTheLinks)
{
    expectFilesEndWith17AfterTheLinks();
}

TEST_F(SharingWithoutAnchorsTest, FilesForAClassWithAnEmptyAnchorListEndWith17AfterTheLinks)
{
    expectFilesEndWith17AfterTheLinks();
}

}  // namespace
