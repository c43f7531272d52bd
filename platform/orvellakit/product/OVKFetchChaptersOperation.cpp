#include "platform/orvellakit/product/OVKFetchChaptersOperation.h"

#include <utility>

#include "platform/orvellakit/product/OVKError.h"
#include "platform/orvellakit/product/OVKFetchBooksOperation.h"
#include "platform/services/BookLibrary.h"

namespace {

std::shared_ptr<const OVKChapter> chapterFromFile(const BookFileChapter& read)
{
    auto chapter = std::make_shared<OVKChapter>();
    chapter->title = read.title;
    chapter->webURL = read.webURL;
    chapter->subchapters.reserve(read.subchapters.size());
    for (const BookFileChapter& subchapter : read.subchapters) chapter->subchapters.push_back(chapterFromFile(subchapter));
    return chapter;
}

}  // namespace

std::shared_ptr<OVKFetchChaptersOperation> OVKFetchChaptersOperation::make(std::string bookPath, std::string identifierType,
                                                                           std::string identifier)
{
    return std::shared_ptr<OVKFetchChaptersOperation>(
        new OVKFetchChaptersOperation(std::move(bookPath), std::move(identifierType), std::move(identifier)));
}

std::shared_ptr<OVKFetchChaptersOperation> OVKFetchChaptersOperation::make(const OVKBook& book)
{
    return make(book.path, std::string(kIdentifierTypeIdentifier), book.identifier);
}

OVKFetchChaptersOperation::OVKFetchChaptersOperation(std::string bookPath, std::string identifierType, std::string identifier)
    : mBookPath(std::move(bookPath)), mIdentifierType(std::move(identifierType)), mIdentifier(std::move(identifier))
{
}

std::vector<std::shared_ptr<const OVKChapter>> OVKFetchChaptersOperation::chapters() const
{
    return ovk_objectsOfArray<OVKChapter>(resultObject());
}

void OVKFetchChaptersOperation::main()
{
    std::shared_ptr<BookFileReader> reader = BookFileReader::sharedReader();
    std::optional<BookFileContents> contents = reader ? reader->contentsOfBookAtPath(mBookPath) : std::nullopt;
    if (!contents) {
        setError(OVKErrorWithCodeAndUserInfo(kBookUnreadableErrorCode, {{std::string(kOVKItemNameErrorKey), Value(mBookPath)}}));
        return;
    }
    Value::Array chapters;
    chapters.reserve(contents->chapters.size());
    for (const BookFileChapter& chapter : contents->chapters) chapters.emplace_back(std::shared_ptr<const Object>(chapterFromFile(chapter)));
    setResultObject(Value(std::move(chapters)));
}
