/*
 * Turns messages into length-prefixed frames and cuts a received byte stream back into payloads.
 * Both append() overloads feed frame(), which keeps its place in mHeader, mHeaderFill, mLength and
 * mPayload, so a frame may be split across calls at any byte. Once a header is complete, admit()
 * decides whether its payload may be read now. If not, mTicket is set and later bytes pile up in
 * mKept until resumeAfterBudget() takes the grant and runs them through frame() again. mFailed is
 * never cleared, so one bad length ends the stream.
 */
#include "platform/orvellakit/task/RLYFraming.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "platform/orvellakit/task/RLYWireCoder.h"
#include "platform/orvellakit/task/RLYWireError.h"
#include "platform/orvellakit/task/RLYWireMessage.h"

namespace {

// Covers the header as well, so payloads of up to 60 bytes fit in the first reservation.
constexpr std::size_t kTypicalFrameSize = 64;

}  // namespace

bool RLYFraming::appendFrame(const RLYWireMessage& message, std::vector<std::uint8_t>& out, ErrorPtr* error,
                             std::uint32_t maximumFrameSize)
{
    const std::size_t start = out.size();
    // Most messages (ends, progress, requests without much in them) fit here, so that the frame
    // is one allocation rather than one per doubling from four bytes.
    out.reserve(start + kTypicalFrameSize);
    // Holds the header's place: the length is known only after encode() has appended the payload
    // behind it.
    out.resize(start + kHeaderSize);
    if (!message.encode(out, error)) {
        // Takes away the placeholder header and anything encode() wrote before failing, so frames
        // already in `out` stay intact.
        out.resize(start);
        return false;
    }
    const std::size_t length = out.size() - start - kHeaderSize;
    // The limit is a 32-bit number, so a length that passes also fits the four header bytes.
    if (length > maximumFrameSize) {
        out.resize(start);
        setError(error, RLYWireCoder::makeError(kRLYWireErrorTooLarge, "A " + std::string(RLYWireMessage::kindName(message.kind)) +
                                                                            " message of " + std::to_string(length) +
                                                                            " bytes is past the frame limit of " +
                                                                            std::to_string(maximumFrameSize)));
        return false;
    }
    // Highest byte first: a length of 300 (0x12C) is shifted by 24, 16, 8 and 0 and gives 0, 0, 1,
    // 44.
    for (std::size_t i = 0; i < kHeaderSize; ++i)
        out[start + i] = static_cast<std::uint8_t>(length >> (8 * (kHeaderSize - 1 - i)));
    return true;
}

bool RLYFraming::append(std::span<const std::uint8_t> bytes, std::vector<std::vector<std::uint8_t>>& payloads, ErrorPtr* error)
{
    // The reservation is not handed on here; frame() overwrites it as soon as the sink returns.
    return frame(bytes, [&](std::vector<std::uint8_t>&& payload, RLYFrameBudget::Reservation&&) { payloads.push_back(std::move(payload)); },
                 error);
}

bool RLYFraming::append(std::span<const std::uint8_t> bytes, std::vector<Frame>& frames, ErrorPtr* error)
{
    return frame(bytes,
                 [&](std::vector<std::uint8_t>&& payload, RLYFrameBudget::Reservation&& reservation) {
                     frames.push_back({std::move(payload), std::move(reservation)});
                 },
                 error);
}

void RLYFraming::setBudget(std::shared_ptr<RLYFrameBudget> budget, std::function<void()> wake)
{
    mBudget = std::move(budget);
    mWake = std::move(wake);
}

bool RLYFraming::resumeAfterBudget(std::vector<Frame>& frames, ErrorPtr* error)
{
    // With no ticket there is nothing to resume, so a wake that comes late, after abandon() for
    // instance, does no harm.
    if (!mTicket) return true;
    std::optional<RLYFrameBudget::Reservation> granted = mBudget->take(*mTicket);
    // Not granted yet: the ticket and the kept bytes stay as they are for the next wake.
    if (!granted) return true;
    mReservation = std::move(*granted);
    // Must come before append(): while a ticket is set, frame() only stores bytes. mHeaderFill is
    // still full, so the kept bytes are read as payload, and a later frame among them may start a
    // new wait and refill mKept.
    mTicket.reset();
    const std::vector<std::uint8_t> kept = std::exchange(mKept, {});
    return append(kept, frames, error);
}

void RLYFraming::abandon()
{
    // Makes each later append() fail, even though no bad length was seen.
    mFailed = true;
    mPayload = {};
    mKept = {};
    mTicket.reset();
    mReservation.release();
}

// `failed` tells the two false results apart: true means the frame can never be let in, false
// means it waits. `rest` is what followed the header in the same read.
bool RLYFraming::admit(std::span<const std::uint8_t> rest, ErrorPtr* error, bool& failed)
{
    failed = false;
    if (!mBudget || !RLYFrameBudget::counts(mLength)) return true;
    // Checked before queueing, since a ticket for such a frame would never be granted.
    if (!mBudget->canEverFit(mLength)) {
        failed = true;
        setError(error, RLYWireCoder::makeError(kRLYWireErrorTooLarge, "A frame of " + std::to_string(mLength) +
                                                                           " bytes is larger than the " +
                                                                           std::to_string(mBudget->maximumBytes()) +
                                                                           " bytes the service holds for unfinished frames in all"));
        return false;
    }
    if (std::optional<RLYFrameBudget::Reservation> reservation = mBudget->tryReserve(mLength)) {
        mReservation = std::move(*reservation);
        return true;
    }
    // Copied because the span belongs to the caller. The header is not among these bytes; its
    // length lives on in mLength.
    mKept.assign(rest.begin(), rest.end());
    mTicket = mBudget->wait(mLength, mWake);
    return false;
}

template <typename Sink>
bool RLYFraming::frame(std::span<const std::uint8_t> bytes, Sink&& sink, ErrorPtr* error)
{
    if (mFailed) {
        setError(error, RLYWireCoder::makeError(kRLYWireErrorMalformed, "The stream failed earlier"));
        return false;
    }
    if (mTicket) {
        // Only while the owner ignores the wait: keep the bytes for when the frame is let in.
        mKept.insert(mKept.end(), bytes.begin(), bytes.end());
        return true;
    }
    while (!bytes.empty()) {
        if (mHeaderFill < kHeaderSize) {
            const std::size_t take = std::min(kHeaderSize - mHeaderFill, bytes.size());
            std::copy_n(bytes.begin(), take, mHeader.begin() + mHeaderFill);
            mHeaderFill += take;
            bytes = bytes.subspan(take);
            // The header itself is split: the bytes so far stay in mHeader and the next call fills
            // in the rest.
            if (mHeaderFill < kHeaderSize) break;
            mLength = 0;
            for (std::uint8_t byte : mHeader) mLength = (mLength << 8) | byte;
            // Runs before admit(), so a refused length never takes budget.
            if (mLength == 0 || mLength > mMaximumFrameSize) {
                mFailed = true;
                setError(error, mLength == 0 ? RLYWireCoder::makeError(kRLYWireErrorMalformed, "An empty frame")
                                             : RLYWireCoder::makeError(kRLYWireErrorTooLarge,
                                                                       "A frame of " + std::to_string(mLength) +
                                                                           " bytes is past the limit of " +
                                                                           std::to_string(mMaximumFrameSize)));
                return false;
            }
            mPayload.clear();
            bool failed = false;
            if (!admit(bytes, error, failed)) {
                if (failed) mFailed = true;
                // Waiting counts as success; the caller learns of it from isWaitingForBudget().
                return !failed;
            }
        }
        // Never reads past this frame: with a length of 10, 6 bytes held and 9 arriving, it takes
        // 4 and leaves 5 for the next header.
        const std::size_t take = std::min<std::size_t>(mLength - mPayload.size(), bytes.size());
        mPayload.insert(mPayload.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
        bytes = bytes.subspan(take);
        if (mPayload.size() == mLength) {
            sink(std::move(mPayload), std::move(mReservation));
            // A moved-from vector has no guaranteed content, so it is replaced before the next
            // frame. Clearing mHeaderFill sends the loop back to reading a header and ends
            // hasPartialFrame().
            mPayload = {};
            mReservation = {};
            mHeaderFill = 0;
        }
    }
    return true;
}
