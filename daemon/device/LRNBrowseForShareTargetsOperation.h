#pragma once

#include <memory>
#include <string_view>

#include "daemon/core/LRNSubscriptionOperation.h"
#include "platform/foundation/NotificationCenter.h"

// Serves OVKBrowseForShareTargetsRequest: tells its client the share targets (one per teacher in
// touch) at once and again after every change of the active classes, until it is cancelled; then
// it ends with RLY 404. No consent, no exclusivity, no logged-in user needed.
class LRNBrowseForShareTargetsOperation final : public LRNSubscriptionOperation {
public:
    static constexpr std::string_view kClassName = "LRNBrowseForShareTargetsOperation";

    static std::shared_ptr<LRNBrowseForShareTargetsOperation> make(std::shared_ptr<Object> request,
                                                                   std::shared_ptr<const LRNTaskOperationContext> context,
                                                                   std::weak_ptr<LRNTaskOperationDelegate> delegate);
    // The base validation only.
    static bool validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error);

    std::string_view className() const override { return kClassName; }

protected:
    void subscribe() override;
    void unsubscribe() override;

private:
    using LRNSubscriptionOperation::LRNSubscriptionOperation;

    void postTargetsDidChangeNotification();

    std::optional<NotificationCenter::ObserverToken> mActiveCoursesObserver;
};
