#include "daemon/device/LRNGenerateBookAlertTextOperation.h"

#include <utility>

#include "daemon/core/LRNAskAlertText.h"
#include "daemon/device/LRNURLDispatcher.h"
#include "daemon/device/Shelfworks.h"
#include "platform/foundation/Log.h"
#include "platform/orvellakit/product/OVKBookRequests.h"
#include "platform/orvellakit/product/OVKFetchBooksOperation.h"
#include "platform/orvellakit/product/OVKFetchChaptersOperation.h"
#include "platform/orvellakit/product/OVKStrings.h"
#include "platform/orvellakit/task/RLYError.h"
#include "platform/orvellakit/task/RLYOperationQueue.h"
#include "platform/orvellakit/task/RLYQueue.h"

namespace {

const Log& log()
{
    static const Log& handle = Log::operation();
    return handle;
}

}  // namespace

std::shared_ptr<LRNGenerateBookAlertTextOperation> LRNGenerateBookAlertTextOperation::make(URL url, std::optional<std::string> urlDisplayName,
                                                                                           std::string instructorName)
{
    return std::shared_ptr<LRNGenerateBookAlertTextOperation>(
        new LRNGenerateBookAlertTextOperation(std::move(url), std::move(urlDisplayName), std::move(instructorName)));
}

LRNGenerateBookAlertTextOperation::LRNGenerateBookAlertTextOperation(URL url, std::optional<std::string> urlDisplayName,
                                                                     std::string instructorName)
    : mURL(std::move(url)), mURLDisplayName(std::move(urlDisplayName)), mInstructorName(std::move(instructorName))
{
}

std::string LRNGenerateBookAlertTextOperation::alertTitle()
{
    return OVKLocalizedString("Open Book");
}

std::shared_ptr<const LRNAskAlertText> LRNGenerateBookAlertTextOperation::genericAlertText() const
{
    return std::make_shared<const LRNAskAlertText>(alertTitle(), OVKFormat(OVKLocalizedString("Allow %@ to open Readora?"), {mInstructorName}));
}

std::shared_ptr<const LRNAskAlertText> LRNGenerateBookAlertTextOperation::alertTextWithBookTitle(const std::string& bookTitle) const
{
    return std::make_shared<const LRNAskAlertText>(alertTitle(),
                                                   OVKFormat(OVKLocalizedString("Allow %@ to open “%@”?"), {mInstructorName, bookTitle}));
}

std::shared_ptr<const LRNAskAlertText> LRNGenerateBookAlertTextOperation::alertTextWithBookTitle(const std::string& bookTitle,
                                                                                                const std::string& chapterTitle) const
{
    return std::make_shared<const LRNAskAlertText>(
        alertTitle(), OVKFormat(OVKLocalizedString("Allow %@ to open “%@” in “%@”?"), {mInstructorName, chapterTitle, bookTitle}));
}

void LRNGenerateBookAlertTextOperation::main()
{
    rly_performBlockOnMainRunLoop([weak = weakAs<LRNGenerateBookAlertTextOperation>()] {
        if (auto self = weak.lock()) self->fetchBooks();
    });
}

void LRNGenerateBookAlertTextOperation::fetchBooks()
{
    if (!continueUnlessCancelled()) return;
    mFetchBooksOperation = OVKFetchBooksOperation::make(shelfworksItemLister, false);
    mFetchBooksOperation->addTarget(
        sharedAs<Object>(),
        [](Object& target, Operation& operation, const Value&) {
            static_cast<LRNGenerateBookAlertTextOperation&>(target).fetchBooksOperationDidFinish(static_cast<OVKFetchBooksOperation&>(operation));
        },
        Operation::kEventDidFinish);
    RLYOperationQueue::ovk_backgroundQueue()->addOperation(mFetchBooksOperation);
}

void LRNGenerateBookAlertTextOperation::fetchBooksOperationDidFinish(OVKFetchBooksOperation& operation)
{
    if (!continueUnlessCancelled()) return;
    if (ErrorPtr error = operation.error()) log().error("%@: Failed to fetch books. Error: %{public}@", this, error);
    const LRNURLDispatcher dispatcher(LRNURLHandler::handlersWithBooks(operation.books()));
    std::shared_ptr<const LRNURLHandler> handler = dispatcher.handlerForURL(mURL);
    auto book = handler ? std::dynamic_pointer_cast<const OVKBook>(handler->userInfo()) : nullptr;
    if (!book) {
        log().error("%@: Book for URL %{public}@ not found", this, mURL.absoluteString());
        if (mURLDisplayName) {
            log().info("%@: Falling back to the URL display name", this);
            endWithText(alertTextWithBookTitle(*mURLDisplayName));
        } else {
            log().info("%@: Falling back to generic book alert text", this);
            endWithText(genericAlertText());
        }
        return;
    }
    if (mURL.absoluteString().size() <= book->webURL.absoluteString().size()) {
        endWithText(alertTextWithBookTitle(book->title));
        return;
    }
    mFetchChaptersOperation = OVKFetchChaptersOperation::make(*book);
    mFetchChaptersOperation->addTarget(
        sharedAs<Object>(),
        [book](Object& target, Operation& operation, const Value&) {
            static_cast<LRNGenerateBookAlertTextOperation&>(target).fetchChaptersOperationDidFinish(
                static_cast<OVKFetchChaptersOperation&>(operation), book);
        },
        Operation::kEventDidFinish);
    RLYOperationQueue::ovk_backgroundQueue()->addOperation(mFetchChaptersOperation);
}

void LRNGenerateBookAlertTextOperation::fetchChaptersOperationDidFinish(OVKFetchChaptersOperation& operation,
                                                                        const std::shared_ptr<const OVKBook>& book)
{
    if (!continueUnlessCancelled()) return;
    if (ErrorPtr error = operation.error()) log().error("%@: Failed to fetch chapters. Error: %{public}@", this, error);
    const LRNURLDispatcher dispatcher(LRNURLHandler::handlersWithChapters(operation.chapters()));
    std::shared_ptr<const LRNURLHandler> handler = dispatcher.handlerForURL(mURL);
    auto chapter = handler ? std::dynamic_pointer_cast<const OVKChapter>(handler->userInfo()) : nullptr;
    if (!chapter) {
        log().error("%@: Could not determine chapter for book URL %{public}@. Falling back to book-only alert text", this,
                    mURL.absoluteString());
        endWithText(alertTextWithBookTitle(book->title));
        return;
    }
    if (chapter->webURL != mURL)
        log().error("%@: Could not determine exact subchapter for book URL %{public}@. Falling back to the first known parent chapter",
                    this, mURL.absoluteString());
    endWithText(alertTextWithBookTitle(book->title, chapter->title));
}

void LRNGenerateBookAlertTextOperation::endWithText(std::shared_ptr<const LRNAskAlertText> text)
{
    endOperationWithResultObject(Value(std::shared_ptr<const Object>(std::move(text))));
}

bool LRNGenerateBookAlertTextOperation::continueUnlessCancelled()
{
    if (!isCanceled()) return true;
    endOperationWithError(RLYErrorWithCodeAndUserInfo(kRLYCancelledErrorCode));
    return false;
}

void LRNGenerateBookAlertTextOperation::cancel()
{
    RLYOperation::cancel();
    rly_performBlockOnMainRunLoop([weak = weakAs<LRNGenerateBookAlertTextOperation>()] {
        auto self = weak.lock();
        if (!self) return;
        if (self->mFetchBooksOperation) self->mFetchBooksOperation->cancel();
        if (self->mFetchChaptersOperation) self->mFetchChaptersOperation->cancel();
    });
}
