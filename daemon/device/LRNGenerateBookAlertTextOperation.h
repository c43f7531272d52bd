#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/URL.h"
#include "platform/orvellakit/task/RLYOperation.h"

class LRNAskAlertText;
class OVKBook;
class OVKFetchBooksOperation;
class OVKFetchChaptersOperation;

// The prompt text for a link that opens in the book reader: the student's books are fetched and
// the link matched to the book with the longest web address it begins with; a link deeper than
// that address is matched to a chapter or subchapter of the book in the same way. Ends with an
// LRNAskAlertText naming the chapter and the book, the book, the link's display name, or no book
// at all; a cancelled operation ends with the task layer's 404. Its work runs on the main run loop
// whatever queue starts it; the framework's operations run on the background queue.
class LRNGenerateBookAlertTextOperation final : public RLYOperation {
public:
    static std::shared_ptr<LRNGenerateBookAlertTextOperation> make(URL url, std::optional<std::string> urlDisplayName,
                                                                   std::string instructorName);

    // Then, on the main run loop, the cancel of both framework operations.
    void cancel() override;

    const std::shared_ptr<OVKFetchChaptersOperation>& fetchChaptersOperation() const { return mFetchChaptersOperation; }

    std::shared_ptr<const LRNAskAlertText> alertTextWithBookTitle(const std::string& bookTitle) const;
    std::shared_ptr<const LRNAskAlertText> alertTextWithBookTitle(const std::string& bookTitle, const std::string& chapterTitle) const;
    std::shared_ptr<const LRNAskAlertText> genericAlertText() const;
    static std::string alertTitle();

    std::string_view className() const override { return "LRNGenerateBookAlertTextOperation"; }

protected:
    void main() override;

private:
    LRNGenerateBookAlertTextOperation(URL url, std::optional<std::string> urlDisplayName, std::string instructorName);

    void fetchBooks();
    void fetchBooksOperationDidFinish(OVKFetchBooksOperation& operation);
    void fetchChaptersOperationDidFinish(OVKFetchChaptersOperation& operation, const std::shared_ptr<const OVKBook>& book);
    void endWithText(std::shared_ptr<const LRNAskAlertText> text);
    // Ends with the task layer's 404 when cancelled; false then.
    bool continueUnlessCancelled();

    const URL mURL;
    const std::optional<std::string> mURLDisplayName;
    const std::string mInstructorName;
    // Main run loop only.
    std::shared_ptr<OVKFetchBooksOperation> mFetchBooksOperation;
    std::shared_ptr<OVKFetchChaptersOperation> mFetchChaptersOperation;
};
