#pragma once

#include <memory>
#include <string_view>

#include "daemon/core/LRNAssertionOperation.h"

// Serves OVKStudentDaemonActivityAssertionRequest: holds the daemon-activity assertion until the
// operation is cancelled; while one is held, the daemon joins idle class sessions too.
class LRNStudentDaemonActivityAssertionOperation final : public LRNAssertionOperation {
public:
    static constexpr std::string_view kClassName = "LRNStudentDaemonActivityAssertionOperation";

    static std::shared_ptr<LRNStudentDaemonActivityAssertionOperation> make(std::shared_ptr<Object> request,
                                                     std::shared_ptr<const LRNTaskOperationContext> context,
                                                     std::weak_ptr<LRNTaskOperationDelegate> delegate);
    // The base validation, then the class (product-domain 2, "request").
    static bool validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error);

    std::string_view className() const override { return kClassName; }

protected:
    void acquireAssertion() override;
    void releaseAssertion() override;

private:
    using LRNAssertionOperation::LRNAssertionOperation;
};
