/*
 * Checks the simulated user manager from both ends of a user switch: which stake-holders it asks
 * and on what thread, and how long blocking tasks hold the switch. The stake-holder classes are
 * registered with the manager and called back while simulateUserSwitch runs. Where a test runs the
 * switch on a worker thread, it joins the worker before checking anything. Time and queued work
 * move only when a test advances the manual clock or runs the main run loop, so task times can be
 * compared exactly.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/foundation/ManualClock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/services/simulated/SimulatedUserManager.h"

namespace {

// Stores one entry per call, so a single list gives both how often the holder was asked and on
// which thread.
class RecordingStakeHolder final : public UserSwitchStakeHolder {
public:
    void willSwitchUser() override
    {
        std::lock_guard lock(mMutex);
        mThreads.push_back(std::this_thread::get_id());
    }
    std::vector<std::thread::id> threads() const
    {
        std::lock_guard lock(mMutex);
        return mThreads;
    }

private:
    mutable std::mutex mMutex;
    std::vector<std::thread::id> mThreads;
};

// Holds the switch the way a stake-holder does: begins a task in the call, then lets the main
// run loop end it after `delay` seconds (at once for 0).
class HoldingStakeHolder final : public UserSwitchStakeHolder {
public:
    HoldingStakeHolder(std::shared_ptr<UserManager> manager, double delay) : mManager(std::move(manager)), mDelay(delay) {}

    void willSwitchUser() override
    {
        auto task = mManager->makeBlockingTask("learnerd notify", "Notifying connected instructors of the user switch");
        // The task begins before this call returns, so the switch is already blocked when
        // simulateUserSwitch comes back and the main run loop has yet to run.
        task->begin();
        // The lambda, and later the timer's, each hold the task by shared pointer, which keeps it
        // alive until its end is called.
        RunLoop::main().execute([task, delay = mDelay] {
            if (delay == 0) {
                task->end();
                return;
            }
            RunLoop::main().scheduleTimer(delay, [task](Timer&) { task->end(); });
        });
    }

private:
    // A strong pointer makes no ownership cycle here: registration does not keep a stake-holder
    // alive, as the first test shows.
    const std::shared_ptr<UserManager> mManager;
    const double mDelay;
};

TEST(UserManagerTests, LiveStakeHoldersAreAskedOnceEachOnTheSwitchingThread)
{
    auto manager = std::make_shared<SimulatedUserManager>();
    auto first = std::make_shared<RecordingStakeHolder>();
    auto second = std::make_shared<RecordingStakeHolder>();
    manager->registerStakeHolder(first);
    manager->registerStakeHolder(second);
    // A second registration of the same object must not count: the switch below asks 2 holders,
    // not 3.
    manager->registerStakeHolder(first);

    std::thread::id worker;
    std::size_t asked = 0;
    // The join orders the worker's writes before the reads below, so worker and asked need no
    // lock.
    std::thread([&] {
        worker = std::this_thread::get_id();
        asked = manager->simulateUserSwitch();
    }).join();
    EXPECT_EQ(asked, 2u);
    EXPECT_EQ(first->threads(), std::vector<std::thread::id>{worker});
    EXPECT_EQ(second->threads(), std::vector<std::thread::id>{worker});

    second.reset();
    EXPECT_EQ(manager->simulateUserSwitch(), 1u) << "a stake-holder that is gone is not asked";
    EXPECT_EQ(first->threads().size(), 2u);
}

class UserManagerBlockingTests : public ::testing::TestWithParam<double> {};

// The switch is held from the task's begin to its end, measured on the manual clock.
TEST_P(UserManagerBlockingTests, TaskTimesFollowTheManualClock)
{
    const double delay = GetParam();
    auto clock = ManualClock::install();
    // Moves off the starting time, so that the expected 5 cannot be confused with a time that was
    // never set.
    clock->advance(5);
    auto manager = std::make_shared<SimulatedUserManager>();
    auto stakeHolder = std::make_shared<HoldingStakeHolder>(manager, delay);
    manager->registerStakeHolder(stakeHolder);

    std::thread([&] { manager->simulateUserSwitch(); }).join();
    // The main run loop has not run yet, so the task is still open for both delays.
    ASSERT_EQ(manager->blockingTasks().size(), 1u);
    EXPECT_TRUE(manager->isSwitchBlocked());

    // With delay 0 this pass ends the task; with delay 1 it only schedules the timer, due at 6.
    // The two half steps then reach 5.5, still blocked, and 6, released.
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(manager->isSwitchBlocked(), delay > 0);
    clock->advance(delay / 2);
    EXPECT_EQ(manager->isSwitchBlocked(), delay > 0);
    clock->advance(delay / 2);
    EXPECT_FALSE(manager->isSwitchBlocked());

    const auto task = manager->blockingTasks().front();
    EXPECT_EQ(task.name, "learnerd notify");
    EXPECT_EQ(task.reason, "Notifying connected instructors of the user switch");
    EXPECT_DOUBLE_EQ(task.created, 5);
    EXPECT_EQ(task.begun, 5.0);
    // An assertion, because the next line dereferences the optional end time.
    ASSERT_TRUE(task.ended);
    EXPECT_DOUBLE_EQ(*task.ended - *task.begun, delay);
}

INSTANTIATE_TEST_SUITE_P(AtOnceAndASecondLater, UserManagerBlockingTests, ::testing::Values(0.0, 1.0));

TEST(UserManagerTests, EndingIsOnceAndATaskOutlivesItsManagerHarmlessly)
{
    auto clock = ManualClock::install();
    auto manager = std::make_shared<SimulatedUserManager>();
    auto task = manager->makeBlockingTask("a", "b");
    EXPECT_EQ(task->name(), "a");
    EXPECT_EQ(task->reason(), "b");
    task->begin();
    clock->advance(2);
    task->end();
    clock->advance(3);
    // The first end wins: it stays at 2 although this call comes at 5, and the begin after it is
    // ignored too.
    task->end();
    task->begin();
    EXPECT_FALSE(manager->isSwitchBlocked()) << "an ended task cannot block again";
    EXPECT_EQ(manager->blockingTasks().front().ended, 2.0);

    auto orphan = manager->makeBlockingTask("c", "d");
    // The task now outlives its manager; both calls below must simply return.
    manager.reset();
    orphan->begin();
    orphan->end();
}

TEST(UserManagerTests, AnswersTheStateATestSets)
{
    SimulatedUserManager manager;
    EXPECT_FALSE(manager.isMultiUser());
    EXPECT_FALSE(manager.isSharedMultiUser());
    EXPECT_FALSE(manager.currentUserIsLoginUser());

    manager.setState({true, true, true, "jdoe@example.edu"});
    EXPECT_TRUE(manager.isMultiUser());
    EXPECT_TRUE(manager.isSharedMultiUser());
    EXPECT_TRUE(manager.currentUserIsLoginUser());
    EXPECT_EQ(manager.currentUserAccountName(), "jdoe@example.edu");
    EXPECT_EQ(manager.state().currentUserAccountName, "jdoe@example.edu");
}

} // namespace
