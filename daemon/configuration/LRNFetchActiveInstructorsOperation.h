#pragma once

#include <memory>
#include <string_view>

#include "daemon/core/LRNTaskOperation.h"

// Serves OVKFetchActiveInstructorsRequest: an instructor for each teacher's session in touch with
// the tablet now, as the daemon makes them (the teacher, the class's name, the teacher's picture).
// Once valid it fails only when cancelled: then at once, with the task layer's 404, without
// waiting for the teachers' pictures. With no teacher in touch the array is empty.
class LRNFetchActiveInstructorsOperation final : public LRNTaskOperation {
public:
    static constexpr std::string_view kClassName = "LRNFetchActiveInstructorsOperation";

    static std::shared_ptr<LRNFetchActiveInstructorsOperation> make(std::shared_ptr<Object> request,
                                                                    std::shared_ptr<const LRNTaskOperationContext> context,
                                                                    std::weak_ptr<LRNTaskOperationDelegate> delegate);
    // The base validation, then the class (product-domain 2, "request").
    static bool validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error);

    std::string_view className() const override { return kClassName; }

protected:
    void runWithRequest(const std::shared_ptr<Object>& request) override;
    void cancelIfNeeded() override;

private:
    using LRNTaskOperation::LRNTaskOperation;
};
