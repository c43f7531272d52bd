#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "daemon/core/LRNTaskOperation.h"
#include "platform/foundation/Value.h"

// Serves GVFSetInterfaceOrientationRequest: turns the interface to the orientation the teacher
// asks for, by one orientation event to the display server, then sets or clears the orientation
// lock. Ends with no result at once: nothing waits for the rotation, and the platform calls give
// no answer.
class LRNSetInterfaceOrientationOperation final : public LRNTaskOperation {
public:
    static constexpr std::string_view kClassName = "LRNSetInterfaceOrientationOperation";

    static std::shared_ptr<LRNSetInterfaceOrientationOperation> make(std::shared_ptr<Object> request,
                                                                     std::shared_ptr<const LRNTaskOperationContext> context,
                                                                     std::weak_ptr<LRNTaskOperationDelegate> delegate);
    // The base validation, then the class (task-layer 2, "request"), then an orientation other
    // than 0 that is not valid (task-layer 2, "request.interfaceOrientation").
    static bool validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error);

    // The display server's orientation event for `orientation` in the toolkit's numbering: a
    // header whose type is the orientation event's and whose payload length is 4, then the
    // orientation.
    static Value::Data orientationEvent(std::int32_t orientation);

    bool requireLoggedInUser() const override { return true; }

    std::string_view className() const override { return kClassName; }

protected:
    void runWithRequest(const std::shared_ptr<Object>& request) override;

private:
    using LRNTaskOperation::LRNTaskOperation;

    // Sends the orientation event for `orientation`.
    static void setOrientation(std::int32_t orientation);
};
