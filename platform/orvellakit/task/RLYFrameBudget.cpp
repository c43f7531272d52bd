/*
 * Keeps one count of held bytes and a queue of waiting tickets under a single mutex. Bytes enter
 * the count through tryReserve() or admitWaitingLocked() and leave it when a Reservation is
 * released, which calls give() and may admit waiters. Wake callbacks run after unlocking, so they
 * may call back into the budget.
 */
#include "platform/orvellakit/task/RLYFrameBudget.h"

#include <utility>
#include <vector>

std::shared_ptr<RLYFrameBudget> RLYFrameBudget::make(std::size_t maximumBytes)
{
    return std::shared_ptr<RLYFrameBudget>(new RLYFrameBudget(maximumBytes));
}

RLYFrameBudget::Reservation::Reservation(Reservation&& other) noexcept
    : mBudget(std::move(other.mBudget)), mBytes(std::exchange(other.mBytes, 0))
{
}

RLYFrameBudget::Reservation& RLYFrameBudget::Reservation::operator=(Reservation&& other) noexcept
{
    // Self-assignment would otherwise release the bytes still in use.
    if (this != &other) {
        release();
        mBudget = std::move(other.mBudget);
        mBytes = std::exchange(other.mBytes, 0);
    }
    return *this;
}

void RLYFrameBudget::Reservation::release()
{
    // Moving the pointer out makes a second release do nothing, and the local copy keeps the
    // budget alive during give().
    if (auto budget = std::move(mBudget)) budget->give(std::exchange(mBytes, 0));
}

std::size_t RLYFrameBudget::maximumBytes() const
{
    std::lock_guard lock(mMutex);
    return mMaximumBytes;
}

void RLYFrameBudget::setMaximumBytes(std::size_t maximumBytes)
{
    std::vector<std::shared_ptr<Ticket>> admitted;
    {
        std::lock_guard lock(mMutex);
        mMaximumBytes = maximumBytes;
        admitWaitingLocked(admitted);
    }
    for (const auto& ticket : admitted) ticket->mWake();
}

std::size_t RLYFrameBudget::heldBytes() const
{
    std::lock_guard lock(mMutex);
    return mHeldBytes;
}

std::size_t RLYFrameBudget::waitingCount() const
{
    std::lock_guard lock(mMutex);
    std::size_t count = 0;
    for (const auto& waiting : mWaiting) count += waiting.expired() ? 0 : 1;
    return count;
}

std::optional<RLYFrameBudget::Reservation> RLYFrameBudget::tryReserve(std::size_t bytes)
{
    std::lock_guard lock(mMutex);
    // Those who wait go first, or a stream of smaller frames could keep a large one out for ever.
    while (!mWaiting.empty() && mWaiting.front().expired()) mWaiting.pop_front();
    // The inner minimum stops the subtraction from wrapping after the maximum was lowered: with
    // 120 held and a maximum of 100, the room is 0.
    if (!mWaiting.empty() || bytes > mMaximumBytes - std::min(mHeldBytes, mMaximumBytes)) return std::nullopt;
    mHeldBytes += bytes;
    return Reservation(shared_from_this(), bytes);
}

std::shared_ptr<RLYFrameBudget::Ticket> RLYFrameBudget::wait(std::size_t bytes, std::function<void()> wake)
{
    auto ticket = std::shared_ptr<Ticket>(new Ticket(bytes, std::move(wake)));
    std::vector<std::shared_ptr<Ticket>> admitted;
    {
        std::lock_guard lock(mMutex);
        mWaiting.push_back(ticket);
        admitWaitingLocked(admitted);
    }
    // If the frame fits at once, its own wake runs here, before the caller has received the
    // ticket.
    for (const auto& waiting : admitted) waiting->mWake();
    return ticket;
}

std::optional<RLYFrameBudget::Reservation> RLYFrameBudget::take(Ticket& ticket)
{
    std::optional<Reservation> granted;
    std::lock_guard lock(mMutex);
    // Leaves the ticket empty, so a second take(), or one before admission, returns nothing.
    granted.swap(ticket.mGranted);
    return granted;
}

void RLYFrameBudget::give(std::size_t bytes)
{
    std::vector<std::shared_ptr<Ticket>> admitted;
    {
        std::lock_guard lock(mMutex);
        mHeldBytes -= std::min(bytes, mHeldBytes);
        admitWaitingLocked(admitted);
    }
    // Outside the lock: a ticket dropped meanwhile gives its reservation back through give().
    for (const auto& ticket : admitted) ticket->mWake();
}

void RLYFrameBudget::admitWaitingLocked(std::vector<std::shared_ptr<Ticket>>& admitted)
{
    while (!mWaiting.empty()) {
        std::shared_ptr<Ticket> ticket = mWaiting.front().lock();
        if (!ticket) {
            mWaiting.pop_front();
            continue;
        }
        // (A ticket that is not let in holds nothing of the budget: dropping it here is harmless.)
        if (ticket->mBytes > mMaximumBytes - std::min(mHeldBytes, mMaximumBytes)) break;
        mWaiting.pop_front();
        mHeldBytes += ticket->mBytes;
        ticket->mGranted.emplace(Reservation(shared_from_this(), ticket->mBytes));
        // The caller's list keeps the ticket alive until the mutex is free; destroying a granted
        // ticket under the lock would re-enter give() and lock mMutex twice.
        admitted.push_back(std::move(ticket));
    }
}
