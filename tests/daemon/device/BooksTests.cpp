#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "daemon/core/CoreTestEnvironment.h"
#include "daemon/core/LRNTaskOperationContext.h"
#include "daemon/device/LRNFetchBooksOperation.h"
#include "daemon/device/LRNFetchChaptersOperation.h"
#include "daemon/device/Shelfworks.h"
#include "platform/orvellakit/product/OVKBookRequests.h"
#include "platform/orvellakit/product/OVKDaemonRequests.h"
#include "platform/orvellakit/product/OVKError.h"
#include "platform/orvellakit/product/OVKFetchBooksOperation.h"
#include "platform/orvellakit/product/OVKFetchChaptersOperation.h"
#include "platform/orvellakit/task/RLYOperationQueue.h"
#include "platform/services/simulated/SimulatedBookLibrary.h"
#include "support/RequestValidationCases.h"

namespace {

URL url(std::string_view text)
{
    return *URL::fromString(text);
}

SimulatedBookLibrary::Book book(std::string title, std::string path, std::int64_t type = 0)
{
    SimulatedBookLibrary::Book book;
    book.item = {title, title + "'s author", path, "store-" + title, "id-" + title, "legacy-" + title, type};
    book.contents = BookFileContents{url("https://books.invalid/" + title), Value::Data{1, 2, 3},
                                     {{"One", url("https://books.invalid/" + title + "/1"), {{"One.A", url("https://books.invalid/" + title + "/1/a"), {}}}},
                                      {"Two", url("https://books.invalid/" + title + "/2"), {}}}};
    return book;
}

class BooksTest : public CoreTest {
protected:
    static SimulatedBookLibrary& books() { return *SimulatedTablet::shared()->bookLibrary(); }
    static void setBooks(std::vector<SimulatedBookLibrary::Book> list)
    {
        SimulatedBookLibrary::State state = books().state();
        state.books = std::move(list);
        books().setState(std::move(state));
    }

    // Runs a request's operation as dispatch would and answers it once finished.
    template <class Operation>
    std::shared_ptr<Operation> run(std::shared_ptr<Object> request)
    {
        EXPECT_TRUE(Operation::validateRequest(request, nullptr));
        auto operation = Operation::make(std::move(request), LRNTaskOperationContext::make(), {});
        queue->addOperation(operation);
        runMainLoop();
        EXPECT_TRUE(operation->isFinished());
        return operation;
    }

    std::shared_ptr<LRNFetchChaptersOperation> fetchChapters(std::string path)
    {
        auto request = std::make_shared<OVKFetchChaptersRequest>();
        request->path = std::move(path);
        request->identifierType = "identifier";
        request->identifier = "id";
        return run<LRNFetchChaptersOperation>(request);
    }

    std::shared_ptr<RLYOperationQueue> queue = RLYOperationQueue::make("test");
};

}  // namespace

TEST_F(BooksTest, TheListerCopiesEveryItemInOrderAndListsUnknownTypesAsThree)
{
    EXPECT_TRUE(shelfworksItemLister().empty());

    setBooks({book("Alpha", "/books/alpha", 0), book("Beta", "/books/beta", 1), book("Gamma", "/books/gamma", 2),
              book("Delta", "/books/delta", 7), book("Epsilon", "/books/epsilon", -1)});
    const auto items = shelfworksItemLister();
    ASSERT_EQ(items.size(), 5u);
    const std::int64_t listedTypes[] = {0, 1, 2, 3, 3};
    const SimulatedBookLibrary::State state = books().state();
    for (std::size_t index = 0; index < items.size(); ++index) {
        const SWBookItem& described = state.books[index].item;
        EXPECT_EQ(items[index]->title, described.title);
        EXPECT_EQ(items[index]->author, described.author);
        EXPECT_EQ(items[index]->path, described.path);
        EXPECT_EQ(items[index]->storeIdentifier, described.storeIdentifier);
        EXPECT_EQ(items[index]->identifier, described.identifier);
        EXPECT_EQ(items[index]->legacyUniqueIdentifier, described.legacyUniqueIdentifier);
        EXPECT_EQ(items[index]->type, listedTypes[index]) << described.title;
    }
}

TEST_F(BooksTest, AFrameworkThatDoesNotLoadOrLacksTheClassListsNothingAndIsTriedAgain)
{
    setBooks({book("Alpha", "/books/alpha")});

    SimulatedBookLibrary::State state = books().state();
    state.privateFrameworksDirectory = (root / "no-frameworks-here").string();
    books().setState(state);
    EXPECT_TRUE(shelfworksItemLister().empty());
    EXPECT_TRUE(log->contains("no-frameworks-here/libshelfworks.so"));
    EXPECT_FALSE(log->contains("Unable to find class"));

    state.privateFrameworksDirectory.clear();
    state.libraryClassAvailable = false;
    books().setState(state);
    EXPECT_TRUE(shelfworksItemLister().empty());
    EXPECT_TRUE(log->contains("Unable to find class SWLibrary"));
    EXPECT_EQ(shelfworksClassGetter(), nullptr);

    state.libraryClassAvailable = true;
    books().setState(state);
    ASSERT_EQ(shelfworksItemLister().size(), 1u);
    // Found once, kept: the class stays when the platform would no longer answer it.
    const SWLibraryClass* found = shelfworksClassGetter();
    state.libraryClassAvailable = false;
    books().setState(state);
    EXPECT_EQ(shelfworksClassGetter(), found);
}

TEST_F(BooksTest, ListingsAtTheSameTimeLoadTheFrameworkOnceAndFindTheSameClass)
{
    setBooks({book("Alpha", "/books/alpha")});
    std::vector<const SWLibraryClass*> found(4, nullptr);
    std::vector<std::size_t> listed(found.size(), 0);
    {
        std::vector<std::jthread> listings;
        for (std::size_t index = 0; index < found.size(); ++index)
            listings.emplace_back([&, index] {
                listed[index] = shelfworksItemLister().size();
                found[index] = shelfworksClassGetter();
            });
    }
    for (std::size_t index = 0; index < found.size(); ++index) {
        EXPECT_EQ(listed[index], 1u);
        EXPECT_NE(found[index], nullptr);
        EXPECT_EQ(found[index], found.front());
    }
}

TEST_F(BooksTest, BooksAreMadeFromTheirFilesWithCoversOnlyWhenAsked)
{
    SimulatedBookLibrary::Book unreadable = book("Lost", "/books/lost");
    unreadable.contents.reset();
    setBooks({book("Alpha", "/books/alpha", 7), unreadable, book("Beta", "/books/beta")});

    for (bool includeImages : {false, true}) {
        auto request = std::make_shared<OVKFetchBooksRequest>();
        request->includeImages = includeImages;
        auto operation = run<LRNFetchBooksOperation>(request);
        ASSERT_TRUE(operation->fetchBooksOperation());
        EXPECT_EQ(operation->fetchBooksOperation()->includeImages(), includeImages);
        auto result = std::dynamic_pointer_cast<const OVKFetchBooksResultObject>(operation->resultObject().object());
        ASSERT_TRUE(result);
        ASSERT_EQ(result->books.size(), 2u);
        EXPECT_EQ(result->books[0]->title, "Alpha");
        EXPECT_EQ(result->books[0]->path, "/books/alpha");
        EXPECT_EQ(result->books[0]->identifier, "id-Alpha");
        EXPECT_EQ(result->books[0]->type, 3);
        EXPECT_EQ(result->books[0]->webURL, url("https://books.invalid/Alpha"));
        EXPECT_EQ(result->books[1]->title, "Beta");
        for (const auto& listed : result->books)
            EXPECT_EQ(listed->coverImageData, includeImages ? std::optional<Value::Data>(Value::Data{1, 2, 3}) : std::nullopt);
    }
}

TEST_F(BooksTest, AChaptersRequestNeedsEachFieldInOrder)
{
    auto request = [](std::string path, std::string identifierType, std::string identifier) {
        auto chapters = std::make_shared<OVKFetchChaptersRequest>();
        chapters->path = std::move(path);
        chapters->identifierType = std::move(identifierType);
        chapters->identifier = std::move(identifier);
        return chapters;
    };
    const auto chapters = &LRNFetchChaptersOperation::validateRequest;
    const RequestValidationCase cases[] = {
        {"chapters given a books request", chapters, std::make_shared<OVKFetchBooksRequest>(), "request", OVKErrorDomain},
        {"no path", chapters, request("", "", ""), "request.path", OVKErrorDomain},
        {"no identifier type", chapters, request("/books/alpha", "", ""), "request.identifierType", OVKErrorDomain},
        {"no identifier", chapters, request("/books/alpha", "identifier", ""), "request.identifier", OVKErrorDomain},
        {"every field", chapters, request("/books/alpha", "identifier", "id"), std::nullopt, OVKErrorDomain},
        {"books given a chapters request", &LRNFetchBooksOperation::validateRequest, request("/books/alpha", "identifier", "id"),
         "request", OVKErrorDomain},
    };
    expectRequestValidation(cases);
}

TEST_F(BooksTest, ChaptersOfAListedBookWithTheirSubchapters)
{
    setBooks({book("Alpha", "/books/alpha")});
    auto operation = fetchChapters("/books/alpha");
    ASSERT_FALSE(operation->error());
    auto result = std::dynamic_pointer_cast<const OVKFetchChaptersResultObject>(operation->resultObject().object());
    ASSERT_TRUE(result);
    ASSERT_EQ(result->chapters.size(), 2u);
    EXPECT_EQ(result->chapters[0]->title, "One");
    EXPECT_EQ(result->chapters[0]->webURL, url("https://books.invalid/Alpha/1"));
    ASSERT_EQ(result->chapters[0]->subchapters.size(), 1u);
    EXPECT_EQ(result->chapters[0]->subchapters[0]->title, "One.A");
    EXPECT_EQ(result->chapters[1]->title, "Two");
    EXPECT_TRUE(result->chapters[1]->subchapters.empty());
    EXPECT_EQ(operation->fetchChaptersOperation()->identifierType(), "identifier");
}

TEST_F(BooksTest, APathTheListerDoesNotListIsRefusedBeforeAnyFileIsRead)
{
    setBooks({book("Alpha", "/books/alpha")});
    for (const char* path : {"/etc/passwd", "/books/alpha/../../etc/passwd", "/books/alph"}) {
        auto operation = fetchChapters(path);
        EXPECT_FALSE(operation->fetchChaptersOperation()) << path;
        ASSERT_TRUE(operation->error()) << path;
        EXPECT_EQ(operation->error()->domain(), OVKErrorDomain);
        EXPECT_EQ(operation->error()->code(), 2);
        EXPECT_EQ(*operation->error()->userInfoValue(kOVKInvalidParameterErrorKey), Value("request.path"));
    }
}

TEST_F(BooksTest, TheFrameworksErrorIsPassedOnUnchanged)
{
    SimulatedBookLibrary::Book unreadable = book("Lost", "/books/lost");
    unreadable.contents.reset();
    setBooks({unreadable});
    auto operation = fetchChapters("/books/lost");
    ASSERT_TRUE(operation->fetchChaptersOperation());
    ASSERT_TRUE(operation->error());
    EXPECT_EQ(operation->error(), operation->fetchChaptersOperation()->error());
    EXPECT_EQ(operation->error()->code(), OVKFetchChaptersOperation::kBookUnreadableErrorCode);
    EXPECT_EQ(*operation->error()->userInfoValue(kOVKItemNameErrorKey), Value("/books/lost"));
}
