#pragma once

#include <memory>
#include <string_view>

#include "daemon/core/LRNTaskOperation.h"
#include "platform/foundation/Value.h"

// Serves OVKSetAdHocConfigurationRequest: stores the request's ad-hoc configuration in place of
// the stored one, or with `merge` sets its keys into the stored one (the default student
// information entry by entry, so that what the request does not name stays). The merge starts
// from the file as stored, never from the configuration as answered in managed operation, which
// carries the managed student's details: those stay out of the ad-hoc file. The manager's write
// gives a configuration without a student identifier or identity new ones. Local clients only.
class LRNSetAdHocConfigurationOperation final : public LRNTaskOperation {
public:
    static constexpr std::string_view kClassName = "LRNSetAdHocConfigurationOperation";

    static std::shared_ptr<LRNSetAdHocConfigurationOperation> make(std::shared_ptr<Object> request,
                                                                   std::shared_ptr<const LRNTaskOperationContext> context,
                                                                   std::weak_ptr<LRNTaskOperationDelegate> delegate);
    // The base validation, then the class (product-domain 2, "request").
    static bool validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error);

    // `changes` set into `stored`: each key replaces the stored one, but for the default student
    // information, whose entries are set one by one into the stored entries when both are
    // dictionaries.
    static Value::Dictionary mergedConfiguration(Value::Dictionary stored, const Value::Dictionary& changes);

    bool requireLocalSession() const override { return true; }

    std::string_view className() const override { return kClassName; }

protected:
    void runWithRequest(const std::shared_ptr<Object>& request) override;

private:
    using LRNTaskOperation::LRNTaskOperation;
    // Hands the configuration to the daemon's configuration interface and ends with its answer.
    void setConfiguration(Value::Dictionary configuration);
};
