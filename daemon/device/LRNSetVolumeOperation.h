#pragma once

#include <memory>
#include <string_view>

#include "daemon/core/LRNTaskOperation.h"

// Serves GVFSetVolumeRequest: after the session's consent, sets the volume of audio and video
// playback, unless the screen reader is on (the student relies on hearing it).
class LRNSetVolumeOperation final : public LRNTaskOperation {
public:
    static constexpr std::string_view kClassName = "LRNSetVolumeOperation";

    // Product domain: the screen reader is on. Device management: the controller refused.
    static constexpr std::int64_t kScreenReaderRunningErrorCode = 21;
    static constexpr std::int64_t kVolumeRefusedErrorCode = 103;

    static std::shared_ptr<LRNSetVolumeOperation> make(std::shared_ptr<Object> request,
                                                       std::shared_ptr<const LRNTaskOperationContext> context,
                                                       std::weak_ptr<LRNTaskOperationDelegate> delegate);
    // The base validation, the class (task-layer 2, "request"), then a volume that is a finite
    // number ("request.volume"); its range is the controller's to judge.
    static bool validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error);

    bool requireLoggedInUser() const override { return true; }

    std::string_view className() const override { return kClassName; }

protected:
    void runWithRequest(const std::shared_ptr<Object>& request) override;
    void askOperationDidFinish(const std::shared_ptr<LRNTaskOperation>& askOperation) override;

private:
    using LRNTaskOperation::LRNTaskOperation;

    void performRequest();
};
