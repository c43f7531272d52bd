/*
 * Exercises the two operations that store received files, one fetching them over HTTPS and one
 * taking their bytes from the request, from validation to the accept dialog. The fixture points
 * TMPDIR at a directory under the test root, enrolls the device in class 3 and trusts the
 * authority of a local HTTPS server. A test registers answers on that server, starts an operation
 * on the shared queue, then turns the main run loop until a dialog appears or the operation
 * finishes. It then checks the operation's error, progress and result, along with the recorded
 * dialogs, the server's request log and the files on disk. Configuration changes must come before
 * the operation is started, because its context looks up the enrollment record at that moment.
 */
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "daemon/configuration/LRNConfigurationManager.h"
#include "daemon/core/LRNExclusiveOperationManager.h"
#include "daemon/core/LRNTaskOperationContext.h"
#include "daemon/device/LRNDownloadResourcesOperation.h"
#include "daemon/device/LRNOpenFilesOperation.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UUID.h"
#include "platform/orvellakit/product/OVKDaemonRequests.h"
#include "platform/orvellakit/product/OVKError.h"
#include "platform/orvellakit/product/OVKFileRequests.h"
#include "platform/orvellakit/product/OVKTemporaryFiles.h"
#include "platform/orvellakit/task/RLYError.h"
#include "platform/orvellakit/task/RLYOperationQueue.h"
#include "platform/services/HTTPSService.h"
#include "platform/services/simulated/SimulatedOpenDialogService.h"
#include "support/RequestValidationCases.h"
#include "support/TestHTTPSServer.h"
#include "tests/daemon/core/CoreTestEnvironment.h"
#include "tests/daemon/core/ManagedSchool.h"

namespace {

// Converts the server's PEM authority file to DER, the form Certificate is built from. If the file
// can't be opened or parsed, size becomes -1, the byte vector stays empty, and fromDER is handed
// no bytes.
std::shared_ptr<const Certificate> authorityOf(const TestHTTPSServer& server)
{
    BIO* bio = BIO_new_file(server.certificateAuthorityFile().c_str(), "r");
    X509* certificate = bio ? PEM_read_bio_X509(bio, nullptr, nullptr, nullptr) : nullptr;
    if (bio) BIO_free(bio);
    // With a null output pointer, i2d_X509 allocates the buffer itself, so it has to be released
    // with OPENSSL_free after the bytes are copied. Both free calls accept null, which covers the
    // failure path.
    unsigned char* der = nullptr;
    const int size = certificate ? i2d_X509(certificate, &der) : -1;
    std::vector<std::uint8_t> bytes(der, der + std::max(size, 0));
    OPENSSL_free(der);
    X509_free(certificate);
    return Certificate::fromDER(bytes, nullptr);
}

// A school tablet in class 3, whose anchor is the authority of a test HTTPS server that stands in
// for the teacher's device hosting files; requests come from the teacher of class 3 unless a test
// says otherwise. Background work runs on the main run loop.
class ReceivedFilesTest : public CoreTest {
protected:
    void SetUp() override
    {
        // The directory must exist before any test runs, since temporaryEntries() iterates it and
        // directory_iterator throws on a missing path.
        std::filesystem::create_directories(temporary);
        ::setenv("TMPDIR", temporary.c_str(), 1);
        managedschool::store("member: s1", {authorityOf(server)}, {3});
    }

    // Looks up the enrollment record on every call, so a context made after managedschool::store
    // reflects the new configuration. The local flag marks the request as coming from a client on
    // this device instead of a teacher.
    static std::shared_ptr<const LRNTaskOperationContext> contextOfClass(std::uint32_t group, bool local = false)
    {
        auto record = LRNConfigurationManager::sharedManager()->enrollmentRecordWithIdentifier(managedschool::group(group));
        return LRNTaskOperationContext::make(GVFControlSessionIdentifier::make(managedschool::group(group), 0x0100007F), record, std::nullopt,
                                             nullptr, std::nullopt, local);
    }
    // Registers the body on the server and describes it in one step. The name is the path without
    // its leading slash, so "/sheet.pdf" gives "sheet.pdf". A negative size means the body's real
    // length; passing another value makes the description disagree with what is served.
    std::shared_ptr<OVKResource> resource(const std::string& path, const std::string& body, std::int64_t size = -1)
    {
        server.setAnswer(path, {200, body});
        auto described = std::make_shared<OVKResource>();
        described->url = *URL::fromString(server.url(path));
        described->name = path.substr(1);
        described->size = size < 0 ? static_cast<std::int64_t>(body.size()) : size;
        return described;
    }
    // The open flag decides whether the finished download goes on to the accept dialog or answers
    // straight away. The group is what the request claims, which may differ from the group of the
    // context it is started with.
    static std::shared_ptr<OVKDownloadResourcesRequest> downloadRequest(std::vector<std::shared_ptr<const OVKResource>> resources,
                                                                        bool open, std::uint32_t group = 3)
    {
        auto request = std::make_shared<OVKDownloadResourcesRequest>();
        request->courseIdentifier = managedschool::group(group);
        request->resources = std::move(resources);
        request->openAfterDownloadCompletes = open;
        request->resourcesDescription = "Worksheets";
        request->sourceBundleIdentifier = "com.example.teacher";
        return request;
    }
    // Without a context the operation runs as a request from class 3. The returned pointer keeps
    // the operation alive, so its error and result can be read after it has finished.
    template <class Operation>
    std::shared_ptr<Operation> start(std::shared_ptr<Object> request, std::shared_ptr<const LRNTaskOperationContext> context = nullptr)
    {
        auto operation = Operation::make(std::move(request), context ? std::move(context) : contextOfClass(3), {});
        queue->addOperation(operation);
        return operation;
    }
    // Work makes progress while the main loop turns, so a test has to wait here instead of
    // blocking. Callers assert the result, which turns a wait that runs out into a failure.
    static bool runUntil(const std::function<bool()>& predicate) { return RunLoop::main().runUntil(predicate, 10.0); }
    static std::shared_ptr<SimulatedOpenDialogService> dialogs() { return SimulatedOpenDialogService::shared(); }
    // Gives an empty list when there is no result or it is of another class, so a size or equality
    // check fails cleanly instead of dereferencing null.
    static std::vector<URL> resultURLs(const Operation& operation)
    {
        auto result = operation.resultObject().objectAs<OVKDownloadResourcesResultObject>();
        return result ? result->resourceFileURLs : std::vector<URL>{};
    }
    // A file that can't be opened reads as an empty string, so comparing with non-empty text also
    // proves that the file exists.
    static std::string contents(const URL& url)
    {
        std::ifstream file(*url.fileSystemPath());
        return std::string(std::istreambuf_iterator<char>(file), {});
    }
    // Uses lstat, so a symbolic link would be judged by its own mode and not its target's. The
    // mask drops the file type bits, and the zeroed struct yields 0 if the call fails, which
    // matches no expected mode.
    static mode_t mode(const std::filesystem::path& path)
    {
        struct stat status {};
        ::lstat(path.c_str(), &status);
        return status.st_mode & 07777;
    }
    // The directories received files were stored in (other helpers keep files there too).
    std::size_t temporaryEntries() const
    {
        // An entry counts when its name parses as a UUID, which is how the storage directories are
        // told apart from other helpers' files.
        std::size_t count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(temporary)) count += UUID::fromString(entry.path().filename().string()).has_value();
        return count;
    }

    TestHTTPSServer server{TestHTTPSServer::Options{true, true}};
    // Built from the base class's root, which is already initialized when this member is.
    std::filesystem::path temporary = root / "tmp";
    std::shared_ptr<RLYOperationQueue> queue = RLYOperationQueue::make("test");
};

// Calls the validators directly, with no operation started. Several requests are wrong in more
// than one way, so the field that gets reported shows which check comes first.
TEST_F(ReceivedFilesTest, BothRequestsAreValidatedInOrderEachInItsOwnDomains)
{
    auto oneResource = [] { return std::vector<std::shared_ptr<const OVKResource>>{std::make_shared<OVKResource>()}; };
    auto noCourse = downloadRequest(oneResource(), false);
    // Both the class and the resources are missing here, and the expected field is the class: it
    // is checked before the resources.
    noCourse->courseIdentifier = nullptr;
    noCourse->resources.clear();
    auto noResources = downloadRequest({}, false);
    auto item = [](std::optional<Value::Data> data) {
        auto made = std::make_shared<OVKFileItem>();
        made->fileData = std::move(data);
        return std::shared_ptr<const OVKFileItem>(made);
    };
    // This request lacks a sender as well as items, yet the items are expected to be reported, so
    // they are checked before the sender.
    auto noItems = std::make_shared<OVKOpenFilesRequest>();
    auto itemWithoutData = std::make_shared<OVKOpenFilesRequest>();
    // The first item is valid and the second has no data, which shows that the check doesn't stop
    // at the first item.
    itemWithoutData->fileItems = {item(Value::Data{1}), item(std::nullopt)};
    auto noSender = std::make_shared<OVKOpenFilesRequest>();
    noSender->fileItems = {item(Value::Data{1})};
    const auto download = &LRNDownloadResourcesOperation::validateRequest;
    const auto open = &LRNOpenFilesOperation::validateRequest;
    // A request of the wrong class is reported in OVKErrorDomain by both validators. For missing
    // fields, the download stays in that domain while opening files uses RLYErrorDomain.
    const RequestValidationCase cases[] = {
        {"download of another class", download, std::make_shared<OVKEmptyRequest>(), "request", OVKErrorDomain},
        {"download without a class", download, noCourse, "request.courseIdentifier", OVKErrorDomain},
        {"download of nothing", download, noResources, "request.resources", OVKErrorDomain},
        {"open of another class", open, std::make_shared<OVKEmptyRequest>(), "request", OVKErrorDomain},
        {"open of nothing", open, noItems, "request.fileItems", RLYErrorDomain},
        {"an item without data", open, itemWithoutData, "request.fileItems", RLYErrorDomain},
        {"open without a sender", open, noSender, "request.senderName", RLYErrorDomain},
    };
    expectRequestValidation(cases);
}

TEST_F(ReceivedFilesTest, ADownloadToOpenPresentsTheClassIdentityReportsProgressAndOffersTheFilesAsTheExclusiveOperation)
{
    const std::string body(1000, 'x');
    auto download = start<LRNDownloadResourcesOperation>(downloadRequest({resource("/sheet.pdf", body)}, true));

    // Also stops when the operation finishes, so an early failure is reported with its description
    // instead of as an expired wait.
    ASSERT_TRUE(runUntil([&] { return dialogs()->dialogOnScreen().has_value() || download->isFinished(); }));
    ASSERT_FALSE(download->isFinished()) << download->error()->description();
    // The 1000 body bytes are done while the dialog is up. Opening adds 52 units to the total, and
    // they are completed once the user has accepted: 1000 + 52 = 1052.
    EXPECT_EQ(download->completedUnitCount(), 1000);
    EXPECT_EQ(download->totalUnitCount(), 1052);
    EXPECT_EQ(LRNExclusiveOperationManager::sharedManager()->exclusiveOperation(), download);
    // Takes a copy, so the request's details stay readable after the dialog has been answered.
    const auto shown = *dialogs()->dialogOnScreen();
    ASSERT_EQ(shown.request.fileURLs.size(), 1u);
    const URL file = shown.request.fileURLs.front();
    EXPECT_FALSE(shown.request.keepOriginalFiles);
    EXPECT_FALSE(shown.request.autoAccept);
    EXPECT_EQ(shown.request.senderName, "Class 3");  // no teacher in the context: the class's name
    EXPECT_EQ(shown.request.filesDescription, "Worksheets");
    EXPECT_EQ(shown.request.sourceBundleIdentifier, "com.example.teacher");
    // The client certificate the server saw is the class identity's.
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    ASSERT_TRUE(requests[0].clientCertificate);
    // Compares the DER bytes, so it must be the very same certificate and not just one with a
    // matching name.
    EXPECT_EQ(Value::Data(requests[0].clientCertificate->begin(), requests[0].clientCertificate->end()),
              LRNConfigurationManager::sharedManager()->clientIdentityForGroupIdentifier(managedschool::group(3))->certificate()->der());

    ASSERT_TRUE(dialogs()->accept());
    ASSERT_TRUE(runUntil([&] { return download->isFinished(); }));
    EXPECT_EQ(download->error(), nullptr);
    EXPECT_EQ(download->completedUnitCount(), 1052);
    // The client is given the same URL that the dialog offered, so the file wasn't moved or copied
    // between the two.
    EXPECT_EQ(resultURLs(*download), std::vector<URL>{file});
    EXPECT_EQ(contents(file), body);
    const std::filesystem::path path = *file.fileSystemPath();
    EXPECT_EQ(path.filename(), "sheet.pdf");
    // Two levels up is the temporary directory: the layout is temporary/directory/sheet.pdf, with
    // a directory of its own around the file.
    EXPECT_EQ(path.parent_path().parent_path(), temporary);
    // Both the file and its directory are accessible to the owner alone.
    EXPECT_EQ(mode(path), 0600u);
    EXPECT_EQ(mode(path.parent_path()), 0700u);
    EXPECT_TRUE(log->contains("Showing accept file dialogue"));
    EXPECT_TRUE(log->contains("Finishing operation with URLs"));
}

// With opening off, the total is just the described bytes: "first" and "second" make 5 + 6 = 11,
// with no extra units for a dialog.
TEST_F(ReceivedFilesTest, ADownloadWithoutOpeningNeverBecomesExclusiveAndAnswersAtOnce)
{
    auto download = start<LRNDownloadResourcesOperation>(downloadRequest({resource("/a.txt", "first"), resource("/b.txt", "second")}, false));
    ASSERT_TRUE(runUntil([&] { return download->isFinished(); }));
    // The streamed description is evaluated only when the assertion fails, so the null error of a
    // passing run isn't dereferenced.
    ASSERT_EQ(download->error(), nullptr) << download->error()->description();
    EXPECT_EQ(download->totalUnitCount(), 11);
    EXPECT_EQ(download->completedUnitCount(), 11);
    const auto urls = resultURLs(*download);
    ASSERT_EQ(urls.size(), 2u);
    EXPECT_EQ(contents(urls[0]), "first");
    EXPECT_EQ(contents(urls[1]), "second");
    // Separate directories let two resources with the same name be stored without colliding.
    EXPECT_NE(urls[0].fileSystemPath()->parent_path(), urls[1].fileSystemPath()->parent_path());
    EXPECT_TRUE(dialogs()->dialogs().empty());
    EXPECT_EQ(LRNExclusiveOperationManager::sharedManager()->exclusiveOperation(), nullptr);
}

TEST_F(ReceivedFilesTest, DownloadsThatMustNotHappenEndWithAnErrorAndLeaveNoFile)
{
    // A second server with an authority of its own, which isn't among the anchors stored for class
    // 3.
    TestHTTPSServer stranger{TestHTTPSServer::Options{true, true}};
    stranger.setAnswer("/x", {200, "elsewhere"});
    auto strangerResource = std::make_shared<OVKResource>();
    strangerResource->url = *URL::fromString(stranger.url("/x"));
    strangerResource->name = "x";
    strangerResource->size = 9;
    auto plain = std::make_shared<OVKResource>();
    plain->url = *URL::fromString("http://127.0.0.1:1/x");
    plain->name = "x";
    plain->size = 1;

    // One refused download and the error it must end with. A null context stands for the default
    // teacher of class 3.
    struct Row {
        std::string what;
        std::shared_ptr<OVKDownloadResourcesRequest> request;
        std::shared_ptr<const LRNTaskOperationContext> context;
        std::string_view domain;
        std::int64_t code;
    };
    // The long body has 20 bytes but is described as 10, so it must be cut off as too large. In
    // the last row the request names class 3 while its context belongs to class 4.
    const std::vector<Row> rows{
        {"a server outside the anchors", downloadRequest({strangerResource}, false), nullptr, kHTTPSErrorDomain,
         kHTTPSErrorServerCertificateUntrusted},
        {"a body longer than described", downloadRequest({resource("/long", std::string(20, 'y'), 10)}, false), nullptr, kHTTPSErrorDomain,
         kHTTPSErrorResponseTooLarge},
        {"not https", downloadRequest({plain}, false), nullptr, kHTTPSErrorDomain, kHTTPSErrorUnsupportedURL},
        {"a teacher of another class", downloadRequest({resource("/a", "a")}, false), contextOfClass(4), OVKErrorDomain, 2},
    };
    // The rows run one after another, each waited for before the next starts, so a failure can be
    // pinned to its row.
    for (const auto& row : rows) {
        auto download = start<LRNDownloadResourcesOperation>(row.request, row.context);
        ASSERT_TRUE(runUntil([&] { return download->isFinished(); })) << row.what;
        ASSERT_TRUE(download->error()) << row.what;
        EXPECT_TRUE(download->error()->is(row.domain, row.code)) << row.what << ": " << download->error()->description();
    }
    // Must come before the local download below, which may store a file. It covers the oversized
    // body too, whose transfer had already begun.
    EXPECT_EQ(temporaryEntries(), 0u);
    // The device's identity must not be shown to a server it doesn't trust. Either no request
    // arrived, or the first one carried no client certificate; the order of the test keeps front()
    // from being called on an empty list.
    EXPECT_TRUE(stranger.requests().empty() || !stranger.requests().front().clientCertificate);
    // A local client may name any class.
    auto local = start<LRNDownloadResourcesOperation>(downloadRequest({resource("/a", "a")}, false), contextOfClass(4, true));
    ASSERT_TRUE(runUntil([&] { return local->isFinished(); }));
    EXPECT_FALSE(local->error() && local->error()->is(OVKErrorDomain, 2));
}

TEST_F(ReceivedFilesTest, AClassWithoutAnIdentityEndsWith8)
{
    // Replaces the configuration from SetUp with one that has no member identity. The anchors stay
    // valid, so the missing identity is what causes the error.
    managedschool::store(std::nullopt, {authorityOf(server)}, {3});
    auto download = start<LRNDownloadResourcesOperation>(downloadRequest({resource("/a", "a")}, false));
    ASSERT_TRUE(runUntil([&] { return download->isFinished(); }));
    ASSERT_TRUE(download->error());
    EXPECT_TRUE(download->error()->is(OVKErrorDomain, 8)) << download->error()->description();
    EXPECT_TRUE(download->error()->userInfo().empty());
    // The operation gives up before contacting the server.
    EXPECT_TRUE(server.requests().empty());
}

// Tells a missing anchor list from an empty one. Missing means the class isn't configured, and the
// download ends before any connection; empty is a valid list that matches no certificate, so the
// failure comes from the TLS trust check.
TEST_F(ReceivedFilesTest, AClassWithoutAnAnchorListEndsWith8AndAnEmptyListTrustsNoServer)
{
    managedschool::storeWithAnchorList("member: s1", std::nullopt, {3});
    auto unlisted = start<LRNDownloadResourcesOperation>(downloadRequest({resource("/a", "a")}, false));
    ASSERT_TRUE(runUntil([&] { return unlisted->isFinished(); }));
    ASSERT_TRUE(unlisted->error());
    EXPECT_TRUE(unlisted->error()->is(OVKErrorDomain, 8)) << unlisted->error()->description();
    EXPECT_TRUE(server.requests().empty());

    // An empty list starts the download, and then trusts no server certificate.
    managedschool::storeWithAnchorList("member: s1", std::vector<std::shared_ptr<const Certificate>>{}, {3});
    auto untrusting = start<LRNDownloadResourcesOperation>(downloadRequest({resource("/b", "b")}, false));
    ASSERT_TRUE(runUntil([&] { return untrusting->isFinished(); }));
    ASSERT_TRUE(untrusting->error());
    EXPECT_TRUE(untrusting->error()->is(kHTTPSErrorDomain, kHTTPSErrorServerCertificateUntrusted)) << untrusting->error()->description();
    // The certificate is rejected during the handshake, so no HTTP request gets as far as the
    // server's log.
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(temporaryEntries(), 0u);
}

// Three downloads compete for the exclusive turn. The first holds it with its dialog, the second
// waits, and the third takes the second's place in the queue.
TEST_F(ReceivedFilesTest, ADownloadSupersededWhileWaitingForItsTurnEndsWith404AndTheNewcomerProceeds)
{
    auto first = start<LRNDownloadResourcesOperation>(downloadRequest({resource("/1", "one")}, true));
    // The first dialog has to be up before the next download starts, otherwise it would be
    // uncertain which of them holds the turn.
    ASSERT_TRUE(runUntil([&] { return dialogs()->dialogOnScreen().has_value(); }));
    auto waiting = start<LRNDownloadResourcesOperation>(downloadRequest({resource("/2", "two")}, true));
    // Three units are the three bytes of "two": the download part is done and what remains is
    // waiting for the turn.
    ASSERT_TRUE(runUntil([&] { return waiting->completedUnitCount() == 3; }));
    // Lets work that is still pending run, so that the second operation is really waiting when the
    // newcomer arrives.
    runMainLoop();
    auto newcomer = start<LRNDownloadResourcesOperation>(downloadRequest({resource("/3", "three")}, true));
    ASSERT_TRUE(runUntil([&] { return waiting->isFinished(); }));
    ASSERT_TRUE(waiting->error());
    EXPECT_TRUE(waiting->error()->is(RLYErrorDomain, kRLYCancelledErrorCode)) << waiting->error()->description();
    // Two dialogs for three downloads: the superseded one never got to show its own. Index 1 is
    // therefore the newcomer's, which the contents "three" confirm.
    ASSERT_TRUE(runUntil([&] { return dialogs()->dialogs().size() == 2; }));
    EXPECT_EQ(contents(dialogs()->dialogs()[1].request.fileURLs.front()), "three");
    // The first one's dialog is still up: a cancel of the client does not withdraw it.
    EXPECT_FALSE(first->isFinished());
}

// Names come from the sender and can't be used as paths unchecked. A usable last path component is
// kept, and anything else is replaced by a UUID.
TEST_F(ReceivedFilesTest, OpenFilesWritesEachItemIntoItsOwnDirectoryUnderASafeNameAndOffersThem)
{
    // The texts must differ from item to item, because the results are looked up by file contents
    // further down.
    auto item = [](std::optional<std::string> name, std::string text) {
        auto made = std::make_shared<OVKFileItem>();
        made->fileData = Value::Data(text.begin(), text.end());
        made->fileName = std::move(name);
        return std::shared_ptr<const OVKFileItem>(made);
    };
    auto request = std::make_shared<OVKOpenFilesRequest>();
    // Nine items: a missing name, a duplicate, a path leading upwards, and names that can't serve
    // as a file name. The last one is built with an explicit length of 3 so that the embedded NUL
    // survives; from the literal alone the string would end after "a".
    request->fileItems = {item(std::nullopt, "none"),     item("notes.txt", "one"), item("notes.txt", "two"), item("../up.txt", "up"),
                          item(".", "dot"),               item("..", "dots"),       item("/", "slash"),       item("", "empty"),
                          item(std::string("a\0b", 3), "nul")};
    request->senderName = "Ms Lee";
    // The flag is passed on to the dialog request. The simulated dialog still stays on screen
    // until the test answers it.
    request->autoAccept = true;
    auto open = start<LRNOpenFilesOperation>(request);
    ASSERT_TRUE(runUntil([&] { return dialogs()->dialogOnScreen().has_value() || open->isFinished(); }));
    ASSERT_FALSE(open->isFinished()) << open->error()->description();
    const auto shown = *dialogs()->dialogOnScreen();
    EXPECT_FALSE(shown.request.keepOriginalFiles);
    EXPECT_TRUE(shown.request.autoAccept);
    EXPECT_EQ(shown.request.senderName, "Ms Lee");
    EXPECT_FALSE(shown.request.filesDescription);
    ASSERT_EQ(shown.request.fileURLs.size(), 9u);
    std::map<std::string, std::string> nameByContents;
    std::set<std::filesystem::path> directories;
    for (const URL& url : shown.request.fileURLs) {
        const std::filesystem::path path = *url.fileSystemPath();
        // Checked for every file, this shows that "../up.txt" and ".." did not escape from their
        // own directory.
        EXPECT_EQ(path.parent_path().parent_path(), temporary) << path;
        directories.insert(path.parent_path());
        nameByContents[contents(url)] = path.filename();
    }
    // Nine files in nine directories, which is why both items called "notes.txt" can keep their
    // name.
    EXPECT_EQ(directories.size(), 9u);
    EXPECT_EQ(nameByContents["one"], "notes.txt");
    EXPECT_EQ(nameByContents["two"], "notes.txt");
    EXPECT_EQ(nameByContents["up"], "up.txt");
    // A lookup of contents that weren't found gives an empty name, which isn't a UUID, so a lost
    // file fails here as well.
    for (const char* unnamed : {"none", "dot", "dots", "slash", "empty", "nul"})
        EXPECT_TRUE(UUID::fromString(nameByContents[unnamed])) << unnamed << ": " << nameByContents[unnamed];
    // Declining ends the operation with the dialog's own error, in the dialog's domain.
    ASSERT_TRUE(dialogs()->decline());
    ASSERT_TRUE(runUntil([&] { return open->isFinished(); }));
    ASSERT_TRUE(open->error());
    EXPECT_TRUE(open->error()->is(kOpenDialogErrorDomain, kOpenDialogErrorDeclined));
}

TEST_F(ReceivedFilesTest, OpenFilesCancelledWhileWritingEndsWith404WithoutADialogAndAWriteFailureIsPassedOn)
{
    auto item = std::make_shared<OVKFileItem>();
    item->fileData = Value::Data{1, 2, 3};
    auto request = std::make_shared<OVKOpenFilesRequest>();
    request->fileItems = {item};
    request->senderName = "Ms Lee";

    auto cancelled = start<LRNOpenFilesOperation>(request);
    // Cancelled before the test turns the main loop, so the operation has no chance to reach the
    // dialog.
    cancelled->cancel();
    ASSERT_TRUE(runUntil([&] { return cancelled->isFinished(); }));
    ASSERT_TRUE(cancelled->error());
    EXPECT_TRUE(cancelled->error()->is(RLYErrorDomain, kRLYCancelledErrorCode));
    EXPECT_TRUE(dialogs()->dialogs().empty());

    // The temporary directory is a file: nothing can be made in it.
    const std::filesystem::path blocked = root / "not-a-directory";
    // Done after the first operation has finished, so the changed TMPDIR affects just the second
    // one. SetUp sets the variable again for the next test.
    std::ofstream(blocked) << "x";
    ::setenv("TMPDIR", blocked.c_str(), 1);
    auto failed = start<LRNOpenFilesOperation>(request);
    ASSERT_TRUE(runUntil([&] { return failed->isFinished(); }));
    ASSERT_TRUE(failed->error());
    // The file system's error reaches the client in its own domain instead of being wrapped in one
    // of the product's.
    EXPECT_EQ(failed->error()->domain(), "POSIX");
    EXPECT_TRUE(dialogs()->dialogs().empty());
}

}  // namespace
