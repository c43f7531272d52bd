#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "daemon/core/LRNTaskOperation.h"

class GVFAssignUserRequest;

// Serves GVFAssignUserRequest: logs a user in to the shared device for a class, or sends the
// device back to its login screen. A user the profile does not list is first recorded as an
// auxiliary user from the request's fields and gets five retries, 1.0 s apart, while the new
// record reaches the login controller. Exclusive; works from the login screen too.
class LRNAssignUserOperation final : public LRNTaskOperation {
public:
    static constexpr std::string_view kClassName = "LRNAssignUserOperation";
    // Attempts for a user this request has just recorded: the first and this many more.
    static constexpr int kRecordedUserRetries = 5;
    static constexpr double kRetryDelay = 1.0;
    // The user-dictionary key that marks a recorded (auxiliary) user, spelled as stored.
    static constexpr std::string_view kAuxiliaryUserKey = "isAuxilary";
    static constexpr std::string_view kConfigurationDidChangeNotifyName = "com.quillon.learnerd.configuration.didchange";

    static std::shared_ptr<LRNAssignUserOperation> make(std::shared_ptr<Object> request,
                                                        std::shared_ptr<const LRNTaskOperationContext> context,
                                                        std::weak_ptr<LRNTaskOperationDelegate> delegate);
    // The base validation, then the class (task-layer 2, "request"); no field is required.
    static bool validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error);

    std::string_view className() const override { return kClassName; }

protected:
    void runWithRequest(const std::shared_ptr<Object>& request) override;
    void operationDidBecomeExclusive() override;
    // After a cancel: the end (404) without waiting for the login controller, and no further
    // attempt.
    void cancelIfNeeded() override;

private:
    using LRNTaskOperation::LRNTaskOperation;

    const GVFAssignUserRequest& assignRequest() const;
    // One login attempt; none once the operation was cancelled or has ended.
    void assignUserWithRetriesLeft(int retriesLeft);
    void loginDidAnswer(int retriesLeft, const ErrorPtr& error);
    void loginDidCompleteWithError(const ErrorPtr& error);

    // The request's class number, cleared when no managed class has it.
    std::optional<std::int64_t> mGroupID;
};
