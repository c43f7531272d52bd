#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "daemon/core/LRNTaskOperationContext.h"
#include "daemon/core/LRNTaskOperationDelegate.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Operation.h"
#include "platform/orvellakit/task/RLYTaskOperation.h"
#include "platform/orvellakit/task/RLYTaskOperationNotificationDelegate.h"

class LRNAskAlertText;
class LRNFeature;

// The base of every operation that serves a request. Its body runs on the main thread, whatever
// thread its queue starts it on; it can refuse when no user is logged in; it can become the one
// exclusive operation of the device; its children climb the chain of delegates to the session,
// and their notifications are re-posted as its own. It ends with exactly one result or one error.
//
// A concrete operation overrides runWithRequest() (the work), requireLoggedInUser(),
// operationDidBecomeExclusive(), askOperationDidFinish() and cancelIfNeeded() as it needs; an
// override of cancel() calls the base first. Its class-level validateRequest() follows the convention below.
class LRNTaskOperation : public RLYTaskOperation, public LRNTaskOperationDelegate, public RLYTaskOperationNotificationDelegate {
public:
    // Which error domain each step of a request's validation reports in, by request family.
    enum class RequestFamily {
        Product,                     // product requests by default: product domain throughout
        DeviceManagement,            // device-management requests: task-layer domain throughout
        ProductWithTaskLayerFields,  // accept course invitation, invite to course, open files, set
                                     // course permission, set course properties: the class check
                                     // in the product domain, the field checks in the task layer's
        JoinControlGroup,            // task-layer domain throughout
    };

    std::string_view className() const override { return "LRNTaskOperation"; }

    const std::shared_ptr<const LRNTaskOperationContext>& context() const { return mContext; }
    std::shared_ptr<LRNTaskOperationDelegate> delegate() const { return mDelegate.lock(); }

    // It ends only through endOperationWithResultObject() or endOperationWithError().
    bool isAsynchronous() const override { return true; }
    // The task layer's cancel; then, on the main run loop, the cancel of the prompt in flight and,
    // while the operation still executes, cancelIfNeeded().
    void cancel() override;

    // Whether the body needs a logged-in user; no in the base.
    virtual bool requireLoggedInUser() const { return false; }
    // Whether only the student's own device may send the request (the settings pane or another
    // local client), never a teacher's session; no in the base. A request from elsewhere ends,
    // before the body, with localSessionRequiredError(): the task layer's 403, as for a request
    // the session is not served.
    virtual bool requireLocalSession() const { return false; }
    static ErrorPtr localSessionRequiredError(const Object& request);

    // True while a consent prompt of this operation is in flight.
    bool isAsking() const { return mAskOperation != nullptr; }

    // Asks the exclusive-operation manager to make this operation the device's exclusive one;
    // operationDidBecomeExclusive() follows on the main thread when its turn comes. An operation
    // that ends before its turn withdraws its wait. One whose turn a newcomer takes while it still
    // waits ends with the task layer's 404, whatever its own cancel does; a client's cancel alone
    // does not end it.
    void becomeExclusive();

    // Hands a child up the chain: a task operation child reports its notifications to this
    // operation from now on, and the delegate runs it. With no delegate left the child is
    // cancelled and ends with the task layer's 404.
    void enqueueOperation(const std::shared_ptr<RLYOperation>& operation);

    // A child's child climbs on through this operation's own enqueueOperation().
    void needsToEnqueueOperation(LRNTaskOperation& sender, const std::shared_ptr<RLYOperation>& operation) override;
    // A child's notification, posted again as this operation's own.
    void didPostNotificationWithName(RLYTaskOperation& sender, const std::string& name,
                                     const Value::Dictionary& userInfo) override;

    // The display name of the context's teacher; empty without one.
    std::optional<std::string> instructorName() const;

protected:
    // Keeps the context strongly and the delegate weakly. There is no constructor from a request
    // alone: every operation knows its session.
    LRNTaskOperation(std::shared_ptr<Object> request, std::shared_ptr<const LRNTaskOperationContext> context,
                     std::weak_ptr<LRNTaskOperationDelegate> delegate);

    // The work; empty in the base. Called on the main thread only while the operation executes.
    virtual void runWithRequest(const std::shared_ptr<Object>& request);
    // On the main thread, once the operation has become exclusive, and only while it still
    // executes; empty in the base.
    virtual void operationDidBecomeExclusive() {}
    // On the main thread, once the consent prompt has finished (isAsking() is false by then);
    // empty in the base.
    virtual void askOperationDidFinish(const std::shared_ptr<LRNTaskOperation>& askOperation);
    // On the main thread after each cancel, once the prompt in flight has been told, and only
    // while the operation still executes; empty in the base. An operation that ends when cancelled
    // lets go of what it holds here and ends with the task layer's 404.
    virtual void cancelIfNeeded() {}

    // Product-domain code of a request that acts for the session's class when the student has no
    // record of that class.
    static constexpr std::int64_t kNotEnrolledErrorCode = 16;
    // The record of the session's class, for a request that acts for that class; without one,
    // this operation ends with product error kNotEnrolledErrorCode and the answer is null.
    const LRNTaskOperationContext::EnrollmentRecordPtr& enrollmentRecordOrEndNotEnrolled();

    // Asks the student through the consent gate (an LRNAskOperation of this operation's request and
    // context) whether the request may act: for `feature`, with `alertText` as the feature prompt's
    // texts, or, without a feature, for the session alone. Called from runWithRequest();
    // askOperationDidFinish() follows with the gate, whose result is true when allowed and whose
    // error says why not. There, end with the task layer's 404 when this operation was cancelled
    // meanwhile, with the gate's error when it has one, and otherwise carry the request out.
    void askUserPermissionForFeature(std::shared_ptr<LRNFeature> feature, std::shared_ptr<const LRNAskAlertText> alertText);

    // The usual answer to a finished consent prompt, for askOperationDidFinish(): ends this
    // operation with the task layer's 404 when it was cancelled meanwhile, or with the gate's
    // error when the gate refused, and answers false; true when the request may be carried out.
    bool askOperationAllowsRequest(const LRNTaskOperation& askOperation);

    // Starts a consent prompt as a child of this operation: keeps it until it finishes, then calls
    // askOperationDidFinish() with it.
    void beginAsking(const std::shared_ptr<LRNTaskOperation>& askOperation);

    // The first two steps of a request's validation: the base validation, then the class check
    // (code 2, key path "request"). An error is made only when a slot is given.
    template <class Request>
    static bool validateRequestClass(const std::shared_ptr<Object>& request, RequestFamily family, ErrorPtr* error)
    {
        if (!RLYTaskOperation::validateRequest(request, error)) return false;
        if (std::dynamic_pointer_cast<const Request>(request)) return true;
        if (error) *error = invalidRequestClassError(family);
        return false;
    }
    // A required field that is missing: answers false, with code 2 and the key path "request."
    // followed by `fieldPath` ("courseIdentifier", "invitation.courseName") when a slot is given.
    static bool invalidRequestField(RequestFamily family, std::string_view fieldPath, ErrorPtr* error);
    static ErrorPtr invalidRequestClassError(RequestFamily family);

    void main() override;
    // Withdraws a pending exclusivity wait, then runs the task layer's hook.
    void operationWillFinish() override;

private:
    // On the main thread: the login check, then the body, unless the operation no longer executes.
    void run();
    void askOperationHasFinished();
    // The finish event of an exclusivity wait token, on the main thread.
    void exclusivityWaitDidEnd(Operation& token);

    const std::shared_ptr<const LRNTaskOperationContext> mContext;
    const std::weak_ptr<LRNTaskOperationDelegate> mDelegate;
    // Main thread only.
    std::shared_ptr<LRNTaskOperation> mAskOperation;
    // Set on the main thread, taken on whichever thread ends the operation.
    std::mutex mExclusivityMutex;
    std::shared_ptr<Operation> mExclusivityWaitToken;
    // Set once the operation has begun to end; no wait is asked for afterwards.
    bool mExclusivityWaitEnded = false;
};
