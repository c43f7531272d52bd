#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "daemon/core/LRNTaskOperation.h"
#include "platform/foundation/Value.h"

// Serves GVFFetchScreenshotRequest: after the student's consent for screen observation, asks the
// screenshot service for an image of the screen no larger than the size asked for, and ends with
// a GVFFetchScreenshotResultObject holding it. A screenshot that ends without an error shows the
// screen-observation indicator (the daemon watches every one a session enqueues).
//
// The service answers on its connection's queue; the operation always ends on the main thread,
// where the daemon's handling of its end runs.
class LRNFetchScreenshotOperation final : public LRNTaskOperation {
public:
    static constexpr std::string_view kClassName = "LRNFetchScreenshotOperation";

    static std::shared_ptr<LRNFetchScreenshotOperation> make(std::shared_ptr<Object> request,
                                                             std::shared_ptr<const LRNTaskOperationContext> context,
                                                             std::weak_ptr<LRNTaskOperationDelegate> delegate);
    // The base validation, then the class (task-layer 2, "request"). Neither size is checked:
    // the service decides what a size of 0 means.
    static bool validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error);

    bool requireLoggedInUser() const override { return true; }

    std::string_view className() const override { return kClassName; }

protected:
    void runWithRequest(const std::shared_ptr<Object>& request) override;
    void askOperationDidFinish(const std::shared_ptr<LRNTaskOperation>& askOperation) override;

private:
    using LRNTaskOperation::LRNTaskOperation;

    void performRequest(const std::shared_ptr<Object>& request);
    // On the main thread: the service's answer, or the connection's error.
    void screenshotDidArrive(std::optional<Value::Data> imageData, ErrorPtr error);
};
