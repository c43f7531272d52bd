#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "daemon/core/CoreTestEnvironment.h"
#include "daemon/core/LRNAskAlertText.h"
#include "daemon/device/LRNGenerateBookAlertTextOperation.h"
#include "daemon/device/LRNGenerateURLAlertTextOperation.h"
#include "daemon/device/LRNURLDispatcher.h"
#include "platform/orvellakit/product/OVKBookRequests.h"
#include "platform/orvellakit/product/OVKError.h"
#include "platform/orvellakit/product/OVKFetchChaptersOperation.h"
#include "platform/orvellakit/task/RLYError.h"
#include "platform/orvellakit/task/RLYOperationQueue.h"
#include "platform/services/simulated/SimulatedBookLibrary.h"

namespace {

constexpr std::string_view kBook = "https://books.invalid/b1";
constexpr std::string_view kTeacher = "Ms Rivera";

URL url(std::string_view text)
{
    return *URL::fromString(text);
}

std::string join(std::string_view a, std::string_view b)
{
    return std::string(a) + std::string(b);
}

std::shared_ptr<const LRNURLHandler> handler(std::string_view link, std::string name)
{
    auto tag = std::make_shared<OVKChapter>();
    tag->title = std::move(name);
    return std::make_shared<const LRNURLHandler>(link.empty() ? URL() : url(link), tag);
}

std::string chosen(const LRNURLDispatcher& dispatcher, std::string_view link)
{
    auto found = dispatcher.handlerForURL(url(link));
    return found ? std::static_pointer_cast<const OVKChapter>(found->userInfo())->title : "none";
}

class LinkPromptTextsTest : public CoreTest {
protected:
    LinkPromptTextsTest()
    {
        SimulatedBookLibrary::Book book;
        book.item = {"Biology", "B. Author", "/books/b1", "s1", "i1", "l1", 0};
        book.contents = BookFileContents{
            url(kBook),
            std::nullopt,
            {{"Cells", url(join(kBook, "/c1")), {{"Membranes", url(join(kBook, "/c1/p1")), {}}}}, {"Genes", url(join(kBook, "/c2")), {}}}};
        SimulatedBookLibrary::State state;
        state.books = {book};
        SimulatedTablet::shared()->bookLibrary()->setState(state);
        SimulatedTablet::shared()->homarchService()->setApplications(
            {{"com.quillon.notes", "Notes", std::nullopt}, {std::string(LRNGenerateURLAlertTextOperation::kBookReaderBundleIdentifier), "Readora", std::nullopt}});
    }

    static void handledBy(std::string_view link, std::string bundleIdentifier)
    {
        SimulatedTablet::shared()->applicationRegistry()->setApplicationsForURL(std::string(link), {std::move(bundleIdentifier)});
    }

    template <class Operation>
    std::shared_ptr<Operation> run(std::shared_ptr<Operation> operation)
    {
        queue->addOperation(operation);
        runMainLoop();
        EXPECT_TRUE(operation->isFinished());
        return operation;
    }

    static std::string text(const Operation& operation)
    {
        if (ErrorPtr error = operation.error()) return "error " + error->description();
        auto alert = std::dynamic_pointer_cast<const LRNAskAlertText>(operation.resultObject().object());
        return alert ? alert->title() + " | " + alert->message() : "no text";
    }

    std::string urlText(std::string_view link, std::optional<std::string> displayName)
    {
        return text(*run(LRNGenerateURLAlertTextOperation::make(url(link), std::move(displayName), std::string(kTeacher))));
    }

    std::shared_ptr<LRNGenerateBookAlertTextOperation> bookText(std::string_view link, std::optional<std::string> displayName)
    {
        return run(LRNGenerateBookAlertTextOperation::make(url(link), std::move(displayName), std::string(kTeacher)));
    }

    std::shared_ptr<RLYOperationQueue> queue = RLYOperationQueue::make("test");
};

}  // namespace

TEST(LRNURLDispatcherTests, TheLongestMatchingPrefixWinsAndTheFirstKeepsATie)
{
    const LRNURLDispatcher dispatcher({handler("https://b.invalid/A", "A"), handler("https://b.invalid/A/c2", "A/c2"),
                                       handler("https://b.invalid/B/x", "B/x1"), handler("https://b.invalid/B/x", "B/x2"),
                                       handler("", "empty")});
    EXPECT_EQ(chosen(dispatcher, "https://b.invalid/A/c2/p3"), "A/c2");
    EXPECT_EQ(chosen(dispatcher, "https://b.invalid/A/c1"), "A");
    EXPECT_EQ(chosen(dispatcher, "https://b.invalid/B/x/1"), "B/x1");
    // The empty URL matches every link but is never chosen.
    EXPECT_EQ(dispatcher.allHandlersForURL(url("https://c.invalid/")).size(), 1u);
    EXPECT_EQ(chosen(dispatcher, "https://c.invalid/"), "none");
    EXPECT_EQ(chosen(LRNURLDispatcher(), "https://b.invalid/A"), "none");
}

TEST(LRNURLDispatcherTests, APrefixMatchesOnlyWhereAPathComponentQueryOrFragmentBegins)
{
    const LRNURLDispatcher dispatcher({handler("https://b.invalid/book1", "book1"), handler("https://b.invalid/shelf/", "shelf")});
    struct Case {
        std::string_view link;
        std::string_view expected;
    };
    for (const Case& c : std::vector<Case>{{"https://b.invalid/book1", "book1"},
                                           {"https://b.invalid/book1/c2", "book1"},
                                           {"https://b.invalid/book1?page=3", "book1"},
                                           {"https://b.invalid/book1#p3", "book1"},
                                           {"https://b.invalid/book10", "none"},
                                           {"https://b.invalid/book10/c1", "none"},
                                           {"https://b.invalid/book1.epub", "none"},
                                           {"https://b.invalid/shelf/b2", "shelf"},
                                           {"https://b.invalid/shelfx", "none"}})
        EXPECT_EQ(chosen(dispatcher, c.link), c.expected) << c.link;
}

TEST(LRNURLDispatcherTests, ChaptersGiveOneHandlerEachAtAnyDepth)
{
    auto chapter = std::make_shared<OVKChapter>();
    chapter->title = "leaf";
    chapter->webURL = url("https://b.invalid/leaf");
    std::shared_ptr<const OVKChapter> top = chapter;
    for (int depth = 0; depth < 2000; ++depth) {
        auto parent = std::make_shared<OVKChapter>();
        parent->webURL = url("https://b.invalid/p" + std::to_string(depth));
        parent->subchapters = {top};
        top = parent;
    }
    auto second = std::make_shared<OVKChapter>();
    second->webURL = url("https://b.invalid/second");
    const auto handlers = LRNURLHandler::handlersWithChapters({top, second});
    ASSERT_EQ(handlers.size(), 2002u);
    EXPECT_EQ(handlers.front()->userInfo(), top);
    EXPECT_EQ(handlers[2000]->url(), url("https://b.invalid/leaf"));
    EXPECT_EQ(handlers.back()->userInfo(), second);
}

TEST_F(LinkPromptTextsTest, TheTextFollowsTheHandlingApplication)
{
    SimulatedTablet::shared()->courseLibrary()->setCourses({{url("https://courses.invalid/chem"), "Chem 101"}});
    struct Case {
        const char* link;
        const char* handler;
        std::optional<std::string> displayName;
        const char* text;
    };
    const Case cases[] = {
        {"https://notes.invalid/n", "com.quillon.notes", "Homework", "Open Link | Allow Ms Rivera to open “Homework” in Notes?"},
        {"https://notes.invalid/n", "com.quillon.notes", std::nullopt, "Open Link | Allow Ms Rivera to open a link in Notes?"},
        {"https://maps.invalid/m", "com.quillon.maps", std::nullopt, "Open Link | Allow Ms Rivera to open a link in com.quillon.maps?"},
        {"https://courses.invalid/chem", "com.quillon.melodionu", "Chemistry", "Open Course | Allow Ms Rivera to open “Chem 101”?"},
        {"https://courses.invalid/bio", "com.quillon.melodionu", "Biology", "Open Course | Allow Ms Rivera to open “Biology”?"},
        {"https://courses.invalid/bio", "com.quillon.melodionu", std::nullopt,
         "Open Course | Allow Ms Rivera to open a course in Melodion U?"},
        {"https://news.invalid/", "com.quillon.mobilenavora", "News", "Open Web Site | Allow Ms Rivera to open “News”?"},
        {"https://news.invalid/", "com.quillon.mobilenavora", std::nullopt, "Open Web Site | Allow Ms Rivera to open a web site in Navora?"},
        {"https://books.invalid/b1", "com.quillon.Readora", "Bio", "Open Book | Allow Ms Rivera to open “Biology”?"},
        {"https://books.invalid/b1/c2/p9", "com.quillon.Readora", std::nullopt, "Open Book | Allow Ms Rivera to open “Genes” in “Biology”?"},
    };
    for (const Case& c : cases) {
        handledBy(c.link, c.handler);
        EXPECT_EQ(urlText(c.link, c.displayName), c.text) << c.link << " in " << c.handler;
    }
}

TEST_F(LinkPromptTextsTest, ABookLinkIsResolvedToItsBookAndChapter)
{
    struct Case {
        std::string link;
        std::optional<std::string> displayName;
        const char* text;
        bool fetchesChapters;
        const char* logged;
    };
    const Case cases[] = {
        {std::string(kBook), "Bio", "Open Book | Allow Ms Rivera to open “Biology”?", false, nullptr},
        {join(kBook, "/c1/p1"), std::nullopt, "Open Book | Allow Ms Rivera to open “Membranes” in “Biology”?", true, nullptr},
        {join(kBook, "/c1/p1/x"), std::nullopt, "Open Book | Allow Ms Rivera to open “Membranes” in “Biology”?", true,
         "Could not determine exact subchapter for book URL https://books.invalid/b1/c1/p1/x. Falling back to the first known parent chapter"},
        {join(kBook, "/intro"), std::nullopt, "Open Book | Allow Ms Rivera to open “Biology”?", true,
         "Could not determine chapter for book URL https://books.invalid/b1/intro. Falling back to book-only alert text"},
        {"https://books.invalid/other", "Chemistry", "Open Book | Allow Ms Rivera to open “Chemistry”?", false,
         "Falling back to the URL display name"},
        {"https://books.invalid/other", std::nullopt, "Open Book | Allow Ms Rivera to open Readora?", false,
         "Falling back to generic book alert text"},
    };
    for (const Case& c : cases) {
        auto operation = bookText(c.link, c.displayName);
        EXPECT_EQ(text(*operation), c.text) << c.link;
        EXPECT_EQ(operation->fetchChaptersOperation() != nullptr, c.fetchesChapters) << c.link;
        if (c.logged) {
            EXPECT_TRUE(log->contains(operation->description() + ": " + c.logged)) << c.link;
        }
    }
    EXPECT_TRUE(log->contains("Book for URL https://books.invalid/other not found"));
}

TEST_F(LinkPromptTextsTest, ABookWithoutAReadableFileIsNoBook)
{
    SimulatedBookLibrary::State state = SimulatedTablet::shared()->bookLibrary()->state();
    state.books[0].contents.reset();
    SimulatedTablet::shared()->bookLibrary()->setState(state);
    EXPECT_EQ(text(*bookText(join(kBook, "/c1"), "Bio")), "Open Book | Allow Ms Rivera to open “Bio”?");
    EXPECT_TRUE(log->contains("Book for URL https://books.invalid/b1/c1 not found"));
}

TEST_F(LinkPromptTextsTest, TheHandlerLookUpsErrorAndACancelEndTheOperation)
{
    // No application handles the link.
    auto unhandled = run(LRNGenerateURLAlertTextOperation::make(url("https://nowhere.invalid/"), std::nullopt, std::string(kTeacher)));
    ASSERT_TRUE(unhandled->error());
    EXPECT_TRUE(unhandled->error()->is(OVKErrorDomain, 13)) << unhandled->error()->description();

    handledBy("https://notes.invalid/n", "com.quillon.notes");
    auto cancelled = LRNGenerateURLAlertTextOperation::make(url("https://notes.invalid/n"), std::nullopt, std::string(kTeacher));
    SimulatedTablet::shared()->applicationRegistry()->setAppLinkAnswersHeld(true);
    queue->addOperation(cancelled);
    runMainLoop();
    cancelled->cancel();
    SimulatedTablet::shared()->applicationRegistry()->releaseHeldAppLinkAnswers();
    runMainLoop();
    ASSERT_TRUE(cancelled->error());
    EXPECT_TRUE(cancelled->error()->is(RLYErrorDomain, kRLYCancelledErrorCode));

    auto book = LRNGenerateBookAlertTextOperation::make(url(join(kBook, "/c1")), std::nullopt, std::string(kTeacher));
    queue->addOperation(book);
    book->cancel();
    runMainLoop();
    ASSERT_TRUE(book->error());
    EXPECT_TRUE(book->error()->is(RLYErrorDomain, kRLYCancelledErrorCode));
}
