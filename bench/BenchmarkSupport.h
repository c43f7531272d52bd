/*
 * Inline helpers that measure elapsed microseconds, reduce such samples to one percentile and
 * encode a message as a frame, ending the process if framing fails.
 */
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/orvellakit/task/RLYFraming.h"
#include "platform/orvellakit/task/RLYWireMessage.h"

// What the benchmark programs that time a peer share: steady time, percentiles, frames.
namespace benchsupport {

using SteadyClock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

inline double microsecondsSince(SteadyClock::time_point start)
{
    return std::chrono::duration<double, std::micro>(SteadyClock::now() - start).count();
}

inline double percentile(std::vector<double> samples, double fraction)
{
    // Without this, size() - 1 below would wrap around for an empty set.
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    // Nearest rank, without interpolation: four samples at 0.5 give 0.5 * 3 + 0.5 = 2, the third
    // smallest.
    const auto index = static_cast<std::size_t>(fraction * static_cast<double>(samples.size() - 1) + 0.5);
    return samples[std::min(index, samples.size() - 1)];
}

inline Bytes frameOf(const RLYWireMessage& message)
{
    Bytes frame;
    if (!RLYFraming::appendFrame(message, frame)) std::abort();
    return frame;
}

}  // namespace benchsupport
