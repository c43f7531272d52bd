#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "platform/foundation/Operation.h"

// An operation whose body is one closure; it ends, with a null result, when the closure returns.
// The closure is released once the operation has ended, whether it ran or not, so whatever it
// captures does not outlive the operation's end.
class BlockOperation : public Operation {
public:
    explicit BlockOperation(std::function<void()> block);
    static std::shared_ptr<BlockOperation> make(std::function<void()> block);

    std::string_view className() const override { return "BlockOperation"; }

protected:
    void main() override;
    void operationDidFinish() override;

private:
    std::mutex mBlockMutex;
    std::function<void()> mBlock;
};
