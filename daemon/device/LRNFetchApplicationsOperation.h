#pragma once

#include <memory>
#include <string_view>

#include "daemon/core/LRNTaskOperation.h"

class LRNFetchInstalledApplicationsOperation;
class OVKApplication;

// Serves OVKFetchApplicationsRequest: the installed applications of the same identifiers, through
// an inner installed-applications operation, each with the registry's icon in the home screen's
// size and in the badge size. Cancelling it cancels the inner operation, whose end it takes.
class LRNFetchApplicationsOperation final : public LRNTaskOperation {
public:
    static constexpr std::string_view kClassName = "LRNFetchApplicationsOperation";
    // The calendar app keeps its home-screen icon, which shows the date.
    static constexpr std::string_view kCalendarBundleIdentifier = "com.quillon.almanix";

    static std::shared_ptr<LRNFetchApplicationsOperation> make(std::shared_ptr<Object> request,
                                                               std::shared_ptr<const LRNTaskOperationContext> context,
                                                               std::weak_ptr<LRNTaskOperationDelegate> delegate);
    // The base validation, then the class (product-domain 2, "request").
    static bool validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error);

    void cancel() override;

    const std::shared_ptr<LRNFetchInstalledApplicationsOperation>& internalOperation() const { return mInternalOperation; }
    std::string_view className() const override { return kClassName; }

protected:
    void runWithRequest(const std::shared_ptr<Object>& request) override;

private:
    using LRNTaskOperation::LRNTaskOperation;

    void internalOperationDidFinish(Operation& operation);
    static void populateSizedIconsForApplication(OVKApplication& application);
    void cancelInternalOperationIfNeeded();

    std::shared_ptr<LRNFetchInstalledApplicationsOperation> mInternalOperation;
};
