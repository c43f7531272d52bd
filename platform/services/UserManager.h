#pragma once

#include <memory>
#include <string>

#include "platform/foundation/Object.h"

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

// The device's multi-user service. Every call is safe from any thread.
class UserManager : public Object {
public:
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

    std::string_view className() const override { return "UserManager"; }
};
