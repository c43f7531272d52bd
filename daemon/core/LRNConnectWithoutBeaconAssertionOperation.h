#pragma once

#include <memory>
#include <string_view>

#include "daemon/core/LRNAssertionOperation.h"

// Serves OVKConnectWithoutBeaconAssertionRequest: holds the connect-without-beacon assertion for
// the requesting session's class session, so that the browser keeps it without its beacons, until
// the operation is cancelled.
class LRNConnectWithoutBeaconAssertionOperation final : public LRNAssertionOperation {
public:
    static constexpr std::string_view kClassName = "LRNConnectWithoutBeaconAssertionOperation";

    static std::shared_ptr<LRNConnectWithoutBeaconAssertionOperation> make(std::shared_ptr<Object> request,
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
