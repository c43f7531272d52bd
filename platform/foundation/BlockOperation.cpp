#include "platform/foundation/BlockOperation.h"

BlockOperation::BlockOperation(std::function<void()> block) : mBlock(std::move(block)) {}

std::shared_ptr<BlockOperation> BlockOperation::make(std::function<void()> block)
{
    return std::make_shared<BlockOperation>(std::move(block));
}

void BlockOperation::main()
{
    std::function<void()> block;
    {
        std::lock_guard lock(mBlockMutex);
        block.swap(mBlock);
    }
    if (block) block();
    block = nullptr;
    endWithResult(Value());
}

void BlockOperation::operationDidFinish()
{
    // Ended without running (cancelled, or ended from outside): let go of what the closure holds.
    std::function<void()> block;
    {
        std::lock_guard lock(mBlockMutex);
        block.swap(mBlock);
    }
    Operation::operationDidFinish();
}
