#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/orvellakit/product/OVKBookRequests.h"
#include "platform/orvellakit/task/RLYOperation.h"

// The chapters of one book, read from its file, each with its subchapters. Runs where its queue
// starts it (the framework's background queue). A book whose file cannot be read fails with
// product error kBookUnreadableErrorCode, the path under kOVKItemNameErrorKey.
class OVKFetchChaptersOperation final : public RLYOperation {
public:
    static constexpr std::int64_t kBookUnreadableErrorCode = 11;
    // How a book made by OVKFetchBooksOperation is named: by its identifier.
    static constexpr std::string_view kIdentifierTypeIdentifier = "identifier";

    static std::shared_ptr<OVKFetchChaptersOperation> make(std::string bookPath, std::string identifierType, std::string identifier);
    static std::shared_ptr<OVKFetchChaptersOperation> make(const OVKBook& book);

    const std::string& bookPath() const { return mBookPath; }
    const std::string& identifierType() const { return mIdentifierType; }
    const std::string& identifier() const { return mIdentifier; }
    // Once finished: the result object's chapters.
    std::vector<std::shared_ptr<const OVKChapter>> chapters() const;

    bool isAsynchronous() const override { return false; }
    std::string_view className() const override { return "OVKFetchChaptersOperation"; }

protected:
    void main() override;

private:
    OVKFetchChaptersOperation(std::string bookPath, std::string identifierType, std::string identifier);

    const std::string mBookPath;
    const std::string mIdentifierType;
    const std::string mIdentifier;
};
