#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/foundation/Error.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

// The user-interface toolkit's action that continues a user activity in the application it is
// opened with: a settings dictionary keyed by small unsigned integers.
class ActivityContinuationAction final : public Object {
public:
    // The settings the daemon gives.
    static constexpr std::uint64_t kActivityTypeSetting = 5;
    static constexpr std::uint64_t kActivityDataSetting = 7;
    using Settings = std::map<std::uint64_t, Value>;

    explicit ActivityContinuationAction(Settings settings) : mSettings(std::move(settings)) {}

    const Settings& settings() const { return mSettings; }

    std::string_view className() const override { return "ActivityContinuationAction"; }
    std::string description() const override;
    bool isEqual(const Object& other) const override;
    // Equal actions have as many settings.
    std::size_t hash() const override { return mSettings.size(); }

private:
    const Settings mSettings;
};

// The application-launch service (`Appstage`): opening an application, with options that may
// unlock the device first. Safe from any thread.
class ApplicationLaunchService : public Object {
public:
    // Options of an open, each with the value true, but the actions: an array of objects such as
    // an ActivityContinuationAction. The first two also serve the registry's open of a URL.
    static constexpr std::string_view kOpenApplicationOptionUnlockDevice = "AppstageOpenApplicationOptionUnlockDevice";
    static constexpr std::string_view kOpenApplicationOptionPromptForUnlock = "AppstageOpenApplicationOptionPromptForUnlock";
    static constexpr std::string_view kOpenApplicationOptionActions = "AppstageOpenApplicationOptionActions";

    // The errors of an open of an application.
    static constexpr std::string_view kOpenApplicationErrorDomain = "AppstageOpenApplicationErrorDomain";
    // The open waits for the student to unlock the device: the application comes once they do.
    static constexpr std::int64_t kOpenApplicationErrorWaitingForUnlock = 7;
    // The errors of the service that opens URLs for the registry; the cause lies underneath.
    static constexpr std::string_view kOpenApplicationServiceErrorDomain = "AppstageOpenApplicationServiceErrorDomain";
    static constexpr std::int64_t kOpenApplicationServiceErrorRequestFailed = 1;

    // The process's service: the simulated tablet's. nullptr only when the tablet could not be
    // loaded, which the program checks (SimulatedTablet::shared) before it starts anything.
    static std::shared_ptr<ApplicationLaunchService> sharedService();

    // Asks for the application to come to the front. `completion` gets nullptr when the service
    // took the request, else its error, on a thread of the service's choosing; the application
    // comes to the front some time after that.
    virtual void openApplication(std::string bundleIdentifier, Value::Dictionary options,
                                 std::function<void(ErrorPtr error)> completion) = 0;

    std::string_view className() const override { return "ApplicationLaunchService"; }
};
