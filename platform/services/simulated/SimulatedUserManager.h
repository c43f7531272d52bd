#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/services/UserManager.h"

// The simulated tablet's multi-user service. A test sets the users' state and starts a user
// switch; where the real service would wait while a blocking task is held, the simulation records
// when each task was made, begun and ended on Clock::current()'s monotonic scale, so that a test
// can tell "ended at once" from "ended 1.0 s later".
class SimulatedUserManager final : public UserManager {
public:
    struct State {
        bool multiUser = false;
        bool sharedMultiUser = false;
        bool currentUserIsLoginUser = false;
        std::string currentUserAccountName;
    };

    struct BlockingTaskRecord {
        std::string name;
        std::string reason;
        double created = 0;
        std::optional<double> begun;
        std::optional<double> ended;
    };

    SimulatedUserManager();
    explicit SimulatedUserManager(State state);

    // The service.
    void registerStakeHolder(std::weak_ptr<UserSwitchStakeHolder> stakeHolder) override;
    std::shared_ptr<UserSwitchBlockingTask> makeBlockingTask(std::string name, std::string reason) override;
    bool isMultiUser() const override;
    bool isSharedMultiUser() const override;
    bool currentUserIsLoginUser() const override;
    std::string currentUserAccountName() const override;

    // Driving the device.
    void setState(State state);
    State state() const;
    // Asks every live stake-holder, in registration order, on the calling thread; answers how many
    // were asked.
    std::size_t simulateUserSwitch();

    // Reading back: every task made, in the order made.
    std::vector<BlockingTaskRecord> blockingTasks() const;
    // A task is begun and not yet ended: the real service would still be waiting.
    bool isSwitchBlocked() const;

    std::string_view className() const override { return "SimulatedUserManager"; }

private:
    friend class SimulatedUserSwitchBlockingTask;
    void taskDidBegin(std::size_t index);
    void taskDidEnd(std::size_t index);

    mutable std::mutex mMutex;
    State mState;
    std::vector<std::weak_ptr<UserSwitchStakeHolder>> mStakeHolders;
    std::vector<BlockingTaskRecord> mTasks;
};
