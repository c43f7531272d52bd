#pragma once

#include <memory>
#include <string_view>

#include "daemon/core/LRNTaskOperation.h"

// Serves OVKFetchCourseInvitationsRequest: ends at once with the invitations at hand (an
// OVKFetchCourseInvitationsResultObject). Local clients only.
class LRNFetchCourseInvitationsOperation final : public LRNTaskOperation {
public:
    static constexpr std::string_view kClassName = "LRNFetchCourseInvitationsOperation";

    static std::shared_ptr<LRNFetchCourseInvitationsOperation> make(std::shared_ptr<Object> request,
                                                                    std::shared_ptr<const LRNTaskOperationContext> context,
                                                                    std::weak_ptr<LRNTaskOperationDelegate> delegate);
    // The base validation, then the class (product-domain 2, "request").
    static bool validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error);

    bool requireLocalSession() const override { return true; }

    std::string_view className() const override { return kClassName; }

protected:
    void runWithRequest(const std::shared_ptr<Object>& request) override;

private:
    using LRNTaskOperation::LRNTaskOperation;
};
