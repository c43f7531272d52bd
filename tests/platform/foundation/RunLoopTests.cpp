#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/ManualClock.h"
#include "platform/foundation/RunLoop.h"

namespace {

class RunLoopTest : public ::testing::Test {
protected:
    std::shared_ptr<ManualClock> clock = ManualClock::install();
    RunLoop& loop = RunLoop::main();
};

TEST_F(RunLoopTest, RunsPostedWorkInOrderAndNeverInline)
{
    std::vector<std::string> ran;
    loop.execute([&] {
        ran.push_back("a");
        loop.execute([&] { ran.push_back("a's post"); });
        ran.push_back("a done");
    });
    loop.execute([&] { ran.push_back("b"); });
    EXPECT_TRUE(ran.empty());
    loop.runUntilIdle();
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "a done", "b", "a's post"}));
}

TEST_F(RunLoopTest, PostFromAnotherThreadWakesRunUntil)
{
    std::atomic<bool> done = false;
    bool ranOnMain = false;
    std::thread poster([&] { loop.execute([&] { ranOnMain = RunLoop::isMainThread(); done = true; }); });
    EXPECT_TRUE(loop.runUntil([&] { return done.load(); }, 30));
    poster.join();
    EXPECT_TRUE(ranOnMain);
}

}  // namespace
