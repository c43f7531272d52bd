#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/services/LockScreenPluginService.h"
#include "platform/services/simulated/SimulatedNotifyService.h"

// The simulated tablet's lock-screen plug-ins: which bundles are loaded with which context, and
// every call in order with its thread. A test acts as a loaded plug-in by posting its notify
// names; a plug-in that is not loaded posts nothing.
class SimulatedLockScreenPluginService final : public LockScreenPluginService {
public:
    struct Call {
        bool enable = false;
        std::string bundleName;
        std::optional<Value::Dictionary> context;
        std::thread::id thread;
    };

    explicit SimulatedLockScreenPluginService(std::shared_ptr<SimulatedNotifyService> notify);

    // The service.
    void enableBundle(std::string_view bundleName, const std::optional<Value::Dictionary>& context) override;
    void disableBundle(std::string_view bundleName) override;

    // Driving the plug-in: posts `notifyName` as the loaded bundle would; false, posting
    // nothing, while the bundle is not loaded.
    bool postAsPlugin(std::string_view bundleName, std::string_view notifyName);

    // Reading back.
    // Each loaded bundle with the context it was enabled with (empty when it was given none).
    std::map<std::string, std::optional<Value::Dictionary>, std::less<>> loadedBundles() const;
    std::vector<Call> calls() const;

    std::string_view className() const override { return "SimulatedLockScreenPluginService"; }

private:
    const std::shared_ptr<SimulatedNotifyService> mNotify;
    mutable std::mutex mMutex;
    std::map<std::string, std::optional<Value::Dictionary>, std::less<>> mLoaded;
    std::vector<Call> mCalls;
};
