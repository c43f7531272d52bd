#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/services/SandboxExtensionService.h"

// The simulated tablet's sandbox extensions: only tokens a test marks valid can be consumed (each
// consume gives a new handle); every consume and every release is recorded, a release of a handle
// not held included.
class SimulatedSandboxExtensionService final : public SandboxExtensionService {
public:
    // The service.
    std::int64_t consume(const std::string& token, int* errorNumber) override;
    int release(std::int64_t handle) override;

    // Driving and reading back.
    void addValidToken(std::string token);
    // Every token given to consume(), in order, and the handles given out.
    std::vector<std::string> consumedTokens() const;
    std::vector<std::int64_t> handlesGivenOut() const;
    // Every release, in order, held or not; and the handles still held.
    std::vector<std::int64_t> releasedHandles() const;
    std::set<std::int64_t> heldHandles() const;

    std::string_view className() const override { return "SimulatedSandboxExtensionService"; }

private:
    mutable std::mutex mMutex;
    std::set<std::string> mValidTokens;
    std::vector<std::string> mConsumedTokens;
    std::vector<std::int64_t> mHandlesGivenOut;
    std::vector<std::int64_t> mReleasedHandles;
    std::set<std::int64_t> mHeldHandles;
    std::int64_t mNextHandle = 1;
};
