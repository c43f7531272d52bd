#pragma once

#include <memory>
#include <string_view>

#include "daemon/core/LRNTaskOperation.h"

class OVKFetchBooksOperation;

// Serves OVKFetchBooksRequest: the student's books, through the framework's books operation over
// the book lister, on the framework's background queue; the framework's error as it is.
class LRNFetchBooksOperation final : public LRNTaskOperation {
public:
    static constexpr std::string_view kClassName = "LRNFetchBooksOperation";

    static std::shared_ptr<LRNFetchBooksOperation> make(std::shared_ptr<Object> request,
                                                        std::shared_ptr<const LRNTaskOperationContext> context,
                                                        std::weak_ptr<LRNTaskOperationDelegate> delegate);
    // The base validation, then the class (product-domain 2, "request").
    static bool validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error);

    const std::shared_ptr<OVKFetchBooksOperation>& fetchBooksOperation() const { return mFetchBooksOperation; }
    std::string_view className() const override { return kClassName; }

protected:
    void runWithRequest(const std::shared_ptr<Object>& request) override;

private:
    using LRNTaskOperation::LRNTaskOperation;

    void fetchBooksOperationDidFinish(OVKFetchBooksOperation& operation);

    std::shared_ptr<OVKFetchBooksOperation> mFetchBooksOperation;
};
