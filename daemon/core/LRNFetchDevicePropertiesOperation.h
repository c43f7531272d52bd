#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "daemon/core/LRNTaskOperation.h"
#include "platform/foundation/Value.h"

// Serves GVFFetchDevicePropertiesRequest: the value of each listed key, or why it has none. A key
// is one of the user keys of the session's class (its student's names and picture, its teacher's
// picture, the fingerprints of the staged ad-hoc identity and of the class's anchors) or a
// published property of the device. Nothing else of the device model can be read, whatever the
// key names: the model keeps the teacher-lock passcode in the same table.
class LRNFetchDevicePropertiesOperation final : public LRNTaskOperation {
public:
    static constexpr std::string_view kClassName = "LRNFetchDevicePropertiesOperation";

    static std::shared_ptr<LRNFetchDevicePropertiesOperation> make(std::shared_ptr<Object> request,
                                                                   std::shared_ptr<const LRNTaskOperationContext> context,
                                                                   std::weak_ptr<LRNTaskOperationDelegate> delegate);
    // The base validation, the class, then the keys: task-layer 2 with "request" or
    // "request.propertyKeys".
    static bool validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error);

    static bool isUserPropertyKey(std::string_view key);
    // One user key's value for the context's class; none when it has none (or the key is no user
    // key).
    std::optional<Value> valueForUserPropertyKey(std::string_view key) const;

    std::string_view className() const override { return kClassName; }

protected:
    void runWithRequest(const std::shared_ptr<Object>& request) override;

private:
    using LRNTaskOperation::LRNTaskOperation;
};
