#pragma once

#include <memory>
#include <string_view>

#include "daemon/core/LRNTaskOperation.h"
#include "platform/foundation/NotificationCenter.h"

// Serves OVKBrowseForShareTargetsRequest: tells its client the share targets (one per teacher in
// touch) at once and again after every change of the active classes, until it is cancelled; then
// it ends with RLY 404. No consent, no exclusivity, no logged-in user needed.
class LRNBrowseForShareTargetsOperation final : public LRNTaskOperation {
public:
    static constexpr std::string_view kClassName = "LRNBrowseForShareTargetsOperation";

    static std::shared_ptr<LRNBrowseForShareTargetsOperation> make(std::shared_ptr<Object> request,
                                                                   std::shared_ptr<const LRNTaskOperationContext> context,
                                                                   std::weak_ptr<LRNTaskOperationDelegate> delegate);
    // The base validation only.
    static bool validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error);

    std::string_view className() const override { return kClassName; }

protected:
    void runWithRequest(const std::shared_ptr<Object>& request) override;
    // After a cancel: the observer removed, and the end with the task layer's 404.
    void cancelIfNeeded() override;

private:
    using LRNTaskOperation::LRNTaskOperation;

    void postTargetsDidChangeNotification();

    std::optional<NotificationCenter::ObserverToken> mActiveCoursesObserver;
};
