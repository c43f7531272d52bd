#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/services/UserManager.h"
#include "platform/services/simulated/SimulatedCallbackExecutor.h"

// The simulated tablet's multi-user service. A test sets the users' state and starts a user
// switch; where the real service would wait while a blocking task is held, the simulation records
// when each task was made, begun and ended on Clock::current()'s monotonic scale, so that a test
// can tell "ended at once" from "ended 1.0 s later".
//
// Logins and switches to the login user are answered through the callback executor, in turn, by
// the errors a test scripted (none: success). A login that succeeds makes its user the current
// one (the login user when it names none) and dates that account's last login; a switch that
// starts shows the login screen.
class SimulatedUserManager final : public UserManager {
public:
    // One choice of user the login controller was asked for. The password is kept for the test
    // to compare, never shown.
    struct LoginAttempt {
        std::optional<std::string> userIdentifier;
        std::optional<std::int64_t> classIdentifier;
        std::optional<std::string> password;
    };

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
    std::vector<DeviceUser> allUsers() const override;
    void switchToLoginUser(Completion completion) override;
    void chooseUser(std::optional<std::string> userIdentifier, std::optional<std::int64_t> classIdentifier,
                    std::optional<std::string> password, Completion completion) override;

    // Driving the device.
    void setUsers(std::vector<DeviceUser> users);
    // Answers of the next logins, or switches, in order; past the script each succeeds.
    void scriptLoginAnswers(std::vector<ErrorPtr> answers);
    void scriptSwitchAnswers(std::vector<ErrorPtr> answers);
    void setCallbackExecutor(Executor& executor) { mCallbacks.choose(executor); }
    void setState(State state);
    State state() const;
    // Asks every live stake-holder, in registration order, on the calling thread; answers how many
    // were asked.
    std::size_t simulateUserSwitch();

    // Reading back: every task made, in the order made.
    std::vector<BlockingTaskRecord> blockingTasks() const;
    // A task is begun and not yet ended: the real service would still be waiting.
    bool isSwitchBlocked() const;
    std::vector<LoginAttempt> loginAttempts() const;
    std::size_t switchToLoginUserCount() const;

    std::string_view className() const override { return "SimulatedUserManager"; }

private:
    friend class SimulatedUserSwitchBlockingTask;
    void taskDidBegin(std::size_t index);
    void taskDidEnd(std::size_t index);

    mutable std::mutex mMutex;
    State mState;
    std::vector<std::weak_ptr<UserSwitchStakeHolder>> mStakeHolders;
    std::vector<BlockingTaskRecord> mTasks;
    std::vector<DeviceUser> mUsers;
    std::deque<ErrorPtr> mLoginAnswers;
    std::deque<ErrorPtr> mSwitchAnswers;
    std::vector<LoginAttempt> mLoginAttempts;
    std::size_t mSwitchCount = 0;
    SimulatedCallbackExecutor mCallbacks;
};
