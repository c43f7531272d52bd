/*
 * Counts the live transaction objects of the whole process in one atomic, raised on construction
 * and lowered on destruction.
 */
#include "platform/orvellakit/task/LMQTransaction.h"

#include <atomic>

namespace {

std::atomic<std::size_t> openTransactions{0};

}  // namespace

LMQTransaction::LMQTransaction()
{
    openTransactions.fetch_add(1);
}

LMQTransaction::~LMQTransaction()
{
    openTransactions.fetch_sub(1);
}

std::size_t LMQTransaction::openCount()
{
    return openTransactions.load();
}
