/*
 * Ends task operations in two ways: directly through the endOperation calls, or, for synchronous
 * ones, from what main() staged. The staged values sit behind mStagedMutex until mainDidReturn()
 * collects them.
 */
#include "platform/orvellakit/task/RLYOperation.h"

#include "platform/orvellakit/task/RLYError.h"

bool RLYOperation::endOperationWithResultObject(Value resultObject)
{
    return endWithResult(std::move(resultObject));
}

bool RLYOperation::endOperationWithError(ErrorPtr error)
{
    return endWithError(std::move(error));
}

void RLYOperation::setResultObject(Value resultObject)
{
    std::lock_guard lock(mStagedMutex);
    mStagedResultObject = std::move(resultObject);
}

// The last call counts, and staging a null error withdraws an earlier one, so the operation then
// ends with its result.
void RLYOperation::setError(ErrorPtr error)
{
    std::lock_guard lock(mStagedMutex);
    mStagedError = std::move(error);
}

void RLYOperation::mainDidReturn()
{
    Operation::mainDidReturn();
    if (isAsynchronous()) return;
    Value resultObject;
    ErrorPtr error;
    {
        // Held only while the values are moved out, so nothing set off by ending the operation
        // runs under this mutex.
        std::lock_guard lock(mStagedMutex);
        resultObject = std::move(mStagedResultObject);
        error = std::move(mStagedError);
    }
    // If main() already ended the operation, this second end returns false and changes nothing.
    if (error)
        endOperationWithError(std::move(error));
    else
        endOperationWithResultObject(std::move(resultObject));
}

ErrorPtr RLYOperation::errorForCancellationBeforeStart() const
{
    return RLYErrorWithCodeAndUserInfo(kRLYCancelledErrorCode);
}

void rly_addDependencies(Operation& operation, const std::vector<std::shared_ptr<Operation>>& dependencies)
{
    for (const auto& dependency : dependencies) operation.addDependency(dependency);
}
