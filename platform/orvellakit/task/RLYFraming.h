#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/foundation/Error.h"

struct RLYWireMessage;

// Frames of a task-layer connection: a four-byte big-endian payload length, then the payload (one
// message). Writing is one call per message; reading takes bytes as they arrive and hands out the
// payloads as they complete. A length past the limit is refused from its header, before any of its
// payload is read; room for a payload grows only as its bytes arrive.
class RLYFraming {
public:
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

    // Some bytes of a frame have arrived and the rest have not.
    bool hasPartialFrame() const { return mHeaderFill > 0; }
    bool hasFailed() const { return mFailed; }

private:
    const std::uint32_t mMaximumFrameSize;
    std::array<std::uint8_t, kHeaderSize> mHeader{};
    std::size_t mHeaderFill = 0;
    std::uint32_t mLength = 0;
    std::vector<std::uint8_t> mPayload;
    bool mFailed = false;
};
