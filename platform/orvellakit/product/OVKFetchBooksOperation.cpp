#include "platform/orvellakit/product/OVKFetchBooksOperation.h"

#include <utility>

#include "platform/services/BookLibrary.h"

std::shared_ptr<OVKFetchBooksOperation> OVKFetchBooksOperation::make(ShelfworksProxy shelfworksProxy, bool includeImages)
{
    return std::shared_ptr<OVKFetchBooksOperation>(new OVKFetchBooksOperation(std::move(shelfworksProxy), includeImages));
}

OVKFetchBooksOperation::OVKFetchBooksOperation(ShelfworksProxy shelfworksProxy, bool includeImages)
    : mShelfworksProxy(std::move(shelfworksProxy)), mIncludeImages(includeImages)
{
}

std::vector<std::shared_ptr<const OVKBook>> OVKFetchBooksOperation::books() const
{
    return ovk_objectsOfArray<OVKBook>(resultObject());
}

void OVKFetchBooksOperation::main()
{
    std::shared_ptr<BookFileReader> reader = BookFileReader::sharedReader();
    Value::Array books;
    for (const auto& item : mShelfworksProxy ? mShelfworksProxy() : std::vector<std::shared_ptr<const OVKSWBookItem>>{}) {
        std::optional<BookFileContents> contents = (item && reader) ? reader->contentsOfBookAtPath(item->path) : std::nullopt;
        if (!contents) continue;
        auto book = std::make_shared<OVKBook>();
        book->title = item->title;
        book->author = item->author;
        book->path = item->path;
        book->identifier = item->identifier;
        book->storeIdentifier = item->storeIdentifier;
        book->legacyUniqueIdentifier = item->legacyUniqueIdentifier;
        book->type = item->type;
        book->webURL = contents->webURL;
        if (mIncludeImages) book->coverImageData = std::move(contents->coverImagePNG);
        books.emplace_back(std::shared_ptr<const Object>(std::move(book)));
    }
    setResultObject(Value(std::move(books)));
}
