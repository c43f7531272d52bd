#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "daemon/core/LRNTaskOperation.h"
#include "platform/foundation/Value.h"

// Serves OVKFetchStudentDaemonStateRequest: the shared daemon's state dump as text, one
// "key: value" line per entry, in the order names are shown to users, joined by line feeds.
class LRNFetchStudentDaemonStateOperation final : public LRNTaskOperation {
public:
    static constexpr std::string_view kClassName = "LRNFetchStudentDaemonStateOperation";

    static std::shared_ptr<LRNFetchStudentDaemonStateOperation> make(std::shared_ptr<Object> request,
                                                                     std::shared_ptr<const LRNTaskOperationContext> context,
                                                                     std::weak_ptr<LRNTaskOperationDelegate> delegate);
    // The base validation, then the class (product-domain 2, "request").
    static bool validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error);

    // The text of a state dictionary.
    static std::string stateDescription(const Value::Dictionary& state);

    std::string_view className() const override { return kClassName; }

protected:
    void runWithRequest(const std::shared_ptr<Object>& request) override;

private:
    using LRNTaskOperation::LRNTaskOperation;
};
