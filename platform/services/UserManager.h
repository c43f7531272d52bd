#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

// What the multi-user service asks before it switches the user of a shared device. The service
// calls on a thread of its own choosing.
class UserSwitchStakeHolder {
public:
    virtual ~UserSwitchStakeHolder() = default;
    virtual void willSwitchUser() = 0;
};

// While begun and not yet ended, the user switch waits. Ending is once: later calls do nothing.
class UserSwitchBlockingTask : public Object {
public:
    virtual const std::string& name() const = 0;
    virtual const std::string& reason() const = 0;
    virtual void begin() = 0;
    virtual void end() = 0;

    std::string_view className() const override { return "UserSwitchBlockingTask"; }
};

// One account of the device.
struct DeviceUser {
    std::string accountName;
    // None for an account that never logged in here.
    std::optional<Value::Date> lastLoginDate;
};

// The device's multi-user service, with the shared-device login controller. Every call is safe
// from any thread; completions come once, on a thread of the service's choosing.
class UserManager : public Object {
public:
    using Completion = std::function<void(ErrorPtr error)>;

    // The process's service: the simulated tablet's. nullptr only when the tablet could not be
    // loaded, which the program checks (SimulatedTablet::shared) before it starts anything.
    static std::shared_ptr<UserManager> sharedManager();

    // Held weakly: a stake-holder that is gone is no longer asked. Registering again changes nothing.
    virtual void registerStakeHolder(std::weak_ptr<UserSwitchStakeHolder> stakeHolder) = 0;
    virtual std::shared_ptr<UserSwitchBlockingTask> makeBlockingTask(std::string name, std::string reason) = 0;

    virtual bool isMultiUser() const = 0;
    virtual bool isSharedMultiUser() const = 0;
    // The shared device shows its login screen: no student is logged in.
    virtual bool currentUserIsLoginUser() const = 0;
    virtual std::string currentUserAccountName() const = 0;
    virtual std::vector<DeviceUser> allUsers() const = 0;

    // Switches the shared device to its login user (the login screen); the completion comes once
    // the switch has started, or with why it was refused.
    virtual void switchToLoginUser(Completion completion) = 0;
    // The login controller's choice of who uses the shared device next: a user (with the class it
    // is logged in for, and its password), or without a user the login user. The completion says
    // whether the login went ahead.
    virtual void chooseUser(std::optional<std::string> userIdentifier, std::optional<std::int64_t> classIdentifier,
                            std::optional<std::string> password, Completion completion) = 0;

    std::string_view className() const override { return "UserManager"; }
};
