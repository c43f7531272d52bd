#pragma once

#include <memory>
#include <string_view>

#include "daemon/core/LRNTaskOperation.h"

class OVKFetchChaptersOperation;

// Serves OVKFetchChaptersRequest: the chapters of one book, through the framework's chapters
// operation on its background queue; the framework's error as it is. The request names a file
// for the daemon to open, so only the path of a book that the book lister lists is taken: any
// other ends with product error 2, "request.path", before the file is touched.
class LRNFetchChaptersOperation final : public LRNTaskOperation {
public:
    static constexpr std::string_view kClassName = "LRNFetchChaptersOperation";

    static std::shared_ptr<LRNFetchChaptersOperation> make(std::shared_ptr<Object> request,
                                                           std::shared_ptr<const LRNTaskOperationContext> context,
                                                           std::weak_ptr<LRNTaskOperationDelegate> delegate);
    // The base validation, then, each product-domain 2: the class ("request"), then "path",
    // "identifierType" and "identifier" in that order, each missing or empty ("request.path"...).
    static bool validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error);

    const std::shared_ptr<OVKFetchChaptersOperation>& fetchChaptersOperation() const { return mFetchChaptersOperation; }
    std::string_view className() const override { return kClassName; }

protected:
    void runWithRequest(const std::shared_ptr<Object>& request) override;

private:
    using LRNTaskOperation::LRNTaskOperation;

    void bookPathCheckDidFinish(bool listed);
    void fetchChaptersOperationDidFinish(OVKFetchChaptersOperation& operation);

    std::shared_ptr<OVKFetchChaptersOperation> mFetchChaptersOperation;
};
