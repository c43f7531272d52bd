/*
 * Simulates switching between users on one device, with stake-holders that can hold a switch up
 * through blocking tasks. A simulated switch calls the live stake-holders, each of which can ask
 * the manager for a task; the task keeps a weak pointer and an index, and its begin and end write
 * times into the manager's record. Login and switch requests take their result from scripted
 * answers, change the state only on success, and report through the callback executor. One mutex
 * guards the shared state, and it is released before stake-holders or completions are called.
 */
#include "platform/services/simulated/SimulatedUserManager.h"

#include "platform/foundation/Clock.h"

// The task of one record of its manager. It outlives the manager harmlessly: then it records nothing.
class SimulatedUserSwitchBlockingTask final : public UserSwitchBlockingTask {
public:
    SimulatedUserSwitchBlockingTask(std::weak_ptr<SimulatedUserManager> manager, std::size_t index, std::string name,
                                    std::string reason)
        : mManager(std::move(manager)), mIndex(index), mName(std::move(name)), mReason(std::move(reason))
    {
    }

    const std::string& name() const override { return mName; }
    const std::string& reason() const override { return mReason; }
    void begin() override
    {
        if (auto manager = mManager.lock()) manager->taskDidBegin(mIndex);
    }
    void end() override
    {
        if (auto manager = mManager.lock()) manager->taskDidEnd(mIndex);
    }

    std::string description() const override { return "<UserSwitchBlockingTask " + mName + ": " + mReason + ">"; }

private:
    const std::weak_ptr<SimulatedUserManager> mManager;
    // Position of the task's record in the manager's mTasks. It stays right because records are
    // only appended, even after a task ends.
    const std::size_t mIndex;
    const std::string mName;
    const std::string mReason;
};

SimulatedUserManager::SimulatedUserManager() : SimulatedUserManager(State{}) {}

SimulatedUserManager::SimulatedUserManager(State state) : mState(std::move(state)) {}

void SimulatedUserManager::registerStakeHolder(std::weak_ptr<UserSwitchStakeHolder> stakeHolder)
{
    std::lock_guard lock(mMutex);
    // Two weak pointers that neither precede the other share an owner, so registering the same
    // object twice keeps one entry. Unlike comparing locked pointers, this also works once an
    // object has expired.
    for (const auto& known : mStakeHolders)
        if (!known.owner_before(stakeHolder) && !stakeHolder.owner_before(known)) return;
    mStakeHolders.push_back(std::move(stakeHolder));
}

std::shared_ptr<UserSwitchBlockingTask> SimulatedUserManager::makeBlockingTask(std::string name, std::string reason)
{
    std::lock_guard lock(mMutex);
    // Name and reason are copied here because the task takes the originals below.
    mTasks.push_back(BlockingTaskRecord{name, reason, Clock::current().monotonicNow(), std::nullopt, std::nullopt});
    // Still under the lock, so the last index is that of the record just added: the third task
    // gets index 2.
    return std::make_shared<SimulatedUserSwitchBlockingTask>(weakAs<SimulatedUserManager>(), mTasks.size() - 1,
                                                             std::move(name), std::move(reason));
}

void SimulatedUserManager::taskDidBegin(std::size_t index)
{
    std::lock_guard lock(mMutex);
    BlockingTaskRecord& task = mTasks.at(index);
    // Only the first begin counts, and one that comes after the end is ignored, so an ended task
    // can't block again.
    if (!task.begun && !task.ended) task.begun = Clock::current().monotonicNow();
}

void SimulatedUserManager::taskDidEnd(std::size_t index)
{
    std::lock_guard lock(mMutex);
    BlockingTaskRecord& task = mTasks.at(index);
    if (!task.ended) task.ended = Clock::current().monotonicNow();
}

bool SimulatedUserManager::isMultiUser() const
{
    std::lock_guard lock(mMutex);
    return mState.multiUser;
}

bool SimulatedUserManager::isSharedMultiUser() const
{
    std::lock_guard lock(mMutex);
    return mState.sharedMultiUser;
}

bool SimulatedUserManager::currentUserIsLoginUser() const
{
    std::lock_guard lock(mMutex);
    return mState.currentUserIsLoginUser;
}

std::string SimulatedUserManager::currentUserAccountName() const
{
    std::lock_guard lock(mMutex);
    return mState.currentUserAccountName;
}

void SimulatedUserManager::setState(State state)
{
    std::lock_guard lock(mMutex);
    // Replaces the flags and account name together; the user list, tasks and scripted answers stay
    // as they are.
    mState = std::move(state);
}

SimulatedUserManager::State SimulatedUserManager::state() const
{
    std::lock_guard lock(mMutex);
    return mState;
}

std::size_t SimulatedUserManager::simulateUserSwitch()
{
    // Strong references keep the stake-holders alive until their calls return, even if their
    // owners let go meanwhile.
    std::vector<std::shared_ptr<UserSwitchStakeHolder>> live;
    {
        std::lock_guard lock(mMutex);
        std::erase_if(mStakeHolders, [](const auto& stakeHolder) { return stakeHolder.expired(); });
        for (const auto& stakeHolder : mStakeHolders)
            if (auto strong = stakeHolder.lock()) live.push_back(std::move(strong));
    }
    // Unlocked: a stake-holder makes and begins its blocking task from inside the call.
    for (const auto& stakeHolder : live) stakeHolder->willSwitchUser();
    return live.size();
}

std::vector<SimulatedUserManager::BlockingTaskRecord> SimulatedUserManager::blockingTasks() const
{
    std::lock_guard lock(mMutex);
    return mTasks;
}

bool SimulatedUserManager::isSwitchBlocked() const
{
    std::lock_guard lock(mMutex);
    // A task made but not begun doesn't block, nor does one that has ended. With one ended and one
    // begun, the switch is blocked until the second ends.
    for (const auto& task : mTasks)
        if (task.begun && !task.ended) return true;
    return false;
}

std::vector<DeviceUser> SimulatedUserManager::allUsers() const
{
    std::lock_guard lock(mMutex);
    return mUsers;
}

void SimulatedUserManager::setUsers(std::vector<DeviceUser> users)
{
    std::lock_guard lock(mMutex);
    mUsers = std::move(users);
}

void SimulatedUserManager::scriptLoginAnswers(std::vector<ErrorPtr> answers)
{
    std::lock_guard lock(mMutex);
    // Replaces answers left over from an earlier script instead of adding to them.
    mLoginAnswers.assign(answers.begin(), answers.end());
}

void SimulatedUserManager::scriptSwitchAnswers(std::vector<ErrorPtr> answers)
{
    std::lock_guard lock(mMutex);
    mSwitchAnswers.assign(answers.begin(), answers.end());
}

namespace {

// Takes the next scripted answer, where null means success; an exhausted script also succeeds.
// With the answers {null, error}, the first request succeeds, the second fails and the third
// succeeds. The caller must hold mMutex, which guards the queue.
ErrorPtr nextAnswer(std::deque<ErrorPtr>& answers)
{
    if (answers.empty()) return nullptr;
    ErrorPtr answer = std::move(answers.front());
    answers.pop_front();
    return answer;
}

}  // namespace

void SimulatedUserManager::switchToLoginUser(Completion completion)
{
    ErrorPtr answer;
    {
        std::lock_guard lock(mMutex);
        // Counts requests, including those that a scripted error refuses.
        ++mSwitchCount;
        answer = nextAnswer(mSwitchAnswers);
        if (!answer) mState.currentUserIsLoginUser = true;
    }
    // Handed over after the lock is released, so a completion can call the manager again even if
    // it runs at once.
    mCallbacks.execute([completion = std::move(completion), answer] { completion(answer); });
}

void SimulatedUserManager::chooseUser(std::optional<std::string> userIdentifier, std::optional<std::int64_t> classIdentifier,
                                      std::optional<std::string> password, Completion completion)
{
    ErrorPtr answer;
    {
        std::lock_guard lock(mMutex);
        // Recorded before the answer is known, so failed attempts are listed too. The identifiers
        // are copied because the user identifier is needed below.
        mLoginAttempts.push_back({userIdentifier, classIdentifier, std::move(password)});
        answer = nextAnswer(mLoginAnswers);
        if (!answer) {
            // Without a user identifier, the login user becomes current with an empty account
            // name. With "ana", the flag turns false, the name becomes "ana", and the listed users
            // of that account name get a new login date.
            mState.currentUserIsLoginUser = !userIdentifier;
            mState.currentUserAccountName = userIdentifier.value_or("");
            if (userIdentifier)
                for (DeviceUser& user : mUsers)
                    if (user.accountName == *userIdentifier) user.lastLoginDate = Value::Date{Clock::current().wallNow()};
        }
    }
    mCallbacks.execute([completion = std::move(completion), answer] { completion(answer); });
}

std::vector<SimulatedUserManager::LoginAttempt> SimulatedUserManager::loginAttempts() const
{
    std::lock_guard lock(mMutex);
    return mLoginAttempts;
}

std::size_t SimulatedUserManager::switchToLoginUserCount() const
{
    std::lock_guard lock(mMutex);
    return mSwitchCount;
}
