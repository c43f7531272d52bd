#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/orvellakit/task/RLYFrameBudget.h"

struct RLYWireMessage;

// Frames of a task-layer connection: a four-byte big-endian payload length, then the payload (one
// message). Writing is one call per message; reading takes bytes as they arrive and hands out the
// payloads as they complete. A length past the limit is refused from its header, before any of its
// payload is read; room for a payload grows only as its bytes arrive.
//
// With a budget, a frame is let in by its header's length before its payload is read: one that
// does not fit waits (isWaitingForBudget), the bytes read after its header kept, until the budget
// wakes the owner, who then goes on with resumeAfterBudget(). One larger than the whole budget is
// refused like one past the limit.
class RLYFraming {
public:
    // A payload, and what it holds of the budget until it is dropped.
    struct Frame {
        std::vector<std::uint8_t> payload;
        RLYFrameBudget::Reservation reservation;
    };

    static constexpr std::size_t kHeaderSize = 4;
    static constexpr std::uint32_t kMaximumFrameSize = 16 * 1024 * 1024;

    explicit RLYFraming(std::uint32_t maximumFrameSize = kMaximumFrameSize) : mMaximumFrameSize(maximumFrameSize) {}

    // Appends the frame of `message`; fails (leaving `out` as it was) when the message does not
    // encode or its payload is past `maximumFrameSize`.
    static bool appendFrame(const RLYWireMessage& message, std::vector<std::uint8_t>& out, ErrorPtr* error = nullptr,
                            std::uint32_t maximumFrameSize = kMaximumFrameSize);

    // Takes the next received bytes and appends the payload of each frame they complete to
    // `payloads`. Fails for good on a length past the limit or an empty frame; the payloads of the
    // frames before it are handed out all the same.
    bool append(std::span<const std::uint8_t> bytes, std::vector<std::vector<std::uint8_t>>& payloads, ErrorPtr* error = nullptr);
    // The same, each payload with its part of the budget.
    bool append(std::span<const std::uint8_t> bytes, std::vector<Frame>& frames, ErrorPtr* error = nullptr);

    // Counts the frames whose headers arrive from now on against `budget`; `wake` is called (on any
    // thread) when a frame that waited is let in.
    void setBudget(std::shared_ptr<RLYFrameBudget> budget, std::function<void()> wake);
    // A frame's header arrived and the budget has no room for it yet: append nothing more.
    bool isWaitingForBudget() const { return mTicket != nullptr; }
    // Goes on with the bytes kept while waiting, once the frame is let in; as append() answers.
    bool resumeAfterBudget(std::vector<Frame>& frames, ErrorPtr* error = nullptr);
    // Drops what is held, and gives the budget back; nothing more is framed.
    void abandon();

    // Some bytes of a frame have arrived and the rest have not.
    bool hasPartialFrame() const { return mHeaderFill > 0; }
    bool hasFailed() const { return mFailed; }

private:
    template <typename Sink>
    bool frame(std::span<const std::uint8_t> bytes, Sink&& sink, ErrorPtr* error);
    // Lets the frame whose header just arrived in; false when it waits or can never fit.
    bool admit(std::span<const std::uint8_t> rest, ErrorPtr* error, bool& failed);

    const std::uint32_t mMaximumFrameSize;
    std::array<std::uint8_t, kHeaderSize> mHeader{};
    std::size_t mHeaderFill = 0;
    std::uint32_t mLength = 0;
    std::vector<std::uint8_t> mPayload;
    bool mFailed = false;
    std::shared_ptr<RLYFrameBudget> mBudget;
    std::function<void()> mWake;
    RLYFrameBudget::Reservation mReservation;          // of the frame being read
    std::shared_ptr<RLYFrameBudget::Ticket> mTicket;   // of the frame waiting to be let in
    std::vector<std::uint8_t> mKept;                   // read after its header meanwhile
};
