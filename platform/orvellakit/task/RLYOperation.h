#pragma once

#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/Operation.h"
#include "platform/foundation/Value.h"

// The task layer's operation. Asynchronous unless a subclass says otherwise: it ends only when
// something calls endOperationWithResultObject() or endOperationWithError(), once; later ends are
// ignored. Cancelling never ends an executing operation; one cancelled before it started ends with
// RLYErrorDomain 404 and no user info, without running.
//
// Event handlers (addTarget, with or without user info) use Operation's masks: kEventDidStart (1),
// kEventDidFail (4), kEventDidFinish (6), kEventProgress (8).
class RLYOperation : public Operation {
public:
    std::string_view className() const override { return "RLYOperation"; }

    // True for the call that ended the operation.
    bool endOperationWithResultObject(Value resultObject);
    bool endOperationWithError(ErrorPtr error);

    bool isCanceled() const { return isCancelled(); }

    // False for an operation whose work is all inside main(): it ends as soon as main() returns,
    // with what main() staged through setResultObject() or setError() (a null result when nothing
    // was staged), unless main() ended it already.
    virtual bool isAsynchronous() const { return true; }

protected:
    RLYOperation() = default;

    // What a non-asynchronous operation ends with; the error wins when both are staged. Ignored by
    // asynchronous operations.
    void setResultObject(Value resultObject);
    void setError(ErrorPtr error);
    // The error-slot helper of Error.h, which the member above would otherwise hide in subclasses.
    static void setError(ErrorPtr* slot, ErrorPtr error) { ::setError(slot, std::move(error)); }

    void mainDidReturn() override;
    ErrorPtr errorForCancellationBeforeStart() const override;

private:
    std::mutex mStagedMutex;
    Value mStagedResultObject;
    ErrorPtr mStagedError;
};

// Makes `operation` depend on each of `dependencies`.
void rly_addDependencies(Operation& operation, const std::vector<std::shared_ptr<Operation>>& dependencies);
