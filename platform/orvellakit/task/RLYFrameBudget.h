#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// The bytes that the connections of one listener may hold, in all, for frames they have begun to
// read and not yet handed out. A connection reserves a frame's length from its header, before any
// of its payload is read, and gives it back when the frame is handed out (or the connection
// closes); a frame that does not fit waits, its connection reading nothing more, until others
// give enough back, first come first served. Frames that were let in never wait for one another,
// so they always complete (or run out of their time): waiting cannot deadlock.
//
// Frames of at most kUncountedFrameSize are not counted: a connection holds at most one of them
// unfinished and one read's worth finished, so small requests never wait behind large ones.
// Safe from any thread; every call costs O(1) (a release wakes as many waiters as it lets in).
class RLYFrameBudget : public std::enable_shared_from_this<RLYFrameBudget> {
public:
    static constexpr std::size_t kUncountedFrameSize = 64 * 1024;
    static constexpr std::size_t kDefaultMaximumBytes = 64 * 1024 * 1024;

    static std::shared_ptr<RLYFrameBudget> make(std::size_t maximumBytes = kDefaultMaximumBytes);

    // Bytes taken from the budget; given back when it is destroyed.
    class Reservation {
    public:
        Reservation() = default;
        Reservation(Reservation&& other) noexcept;
        Reservation& operator=(Reservation&& other) noexcept;
        Reservation(const Reservation&) = delete;
        Reservation& operator=(const Reservation&) = delete;
        ~Reservation() { release(); }

        std::size_t bytes() const { return mBytes; }
        void release();

    private:
        friend class RLYFrameBudget;
        Reservation(std::shared_ptr<RLYFrameBudget> budget, std::size_t bytes) : mBudget(std::move(budget)), mBytes(bytes) {}
        std::shared_ptr<RLYFrameBudget> mBudget;
        std::size_t mBytes = 0;
    };

    // A frame waiting for room. Dropping it gives up its place (and what it was granted).
    class Ticket {
    public:
        std::size_t bytes() const { return mBytes; }

    private:
        friend class RLYFrameBudget;
        Ticket(std::size_t bytes, std::function<void()> wake) : mBytes(bytes), mWake(std::move(wake)) {}
        const std::size_t mBytes;
        const std::function<void()> mWake;
        std::optional<Reservation> mGranted;  // under the budget's mutex
    };

    std::size_t maximumBytes() const;
    // A new maximum holds for frames let in from now on.
    void setMaximumBytes(std::size_t maximumBytes);
    std::size_t heldBytes() const;
    std::size_t waitingCount() const;

    // Whether a frame of `bytes` is counted at all.
    static bool counts(std::size_t bytes) { return bytes > kUncountedFrameSize; }
    // A frame larger than the whole budget can never be let in.
    bool canEverFit(std::size_t bytes) const { return bytes <= maximumBytes(); }

    // Takes `bytes` at once when they fit and nobody waits before; else nothing.
    std::optional<Reservation> tryReserve(std::size_t bytes);
    // Queues a frame of `bytes`; `wake` is called (on the thread that gave room back, without the
    // budget's lock) once it is let in, and take() then hands over its reservation.
    std::shared_ptr<Ticket> wait(std::size_t bytes, std::function<void()> wake);
    std::optional<Reservation> take(Ticket& ticket);

private:
    explicit RLYFrameBudget(std::size_t maximumBytes) : mMaximumBytes(maximumBytes) {}
    void give(std::size_t bytes);
    // Lets waiting frames in while they fit; the caller wakes them after unlocking.
    void admitWaitingLocked(std::vector<std::shared_ptr<Ticket>>& admitted);

    mutable std::mutex mMutex;
    std::size_t mMaximumBytes;
    std::size_t mHeldBytes = 0;
    std::deque<std::weak_ptr<Ticket>> mWaiting;
};
