/*
 * Checks which lock screen bundles count as loaded after enables and disables, which calls are
 * logged, and when a plug-in can post. Loaded bundles are a map from name to context, while the
 * log keeps every call made here with its thread, even one that changes nothing. Posts go through
 * the notify service given at construction and are heard on the main run loop.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/services/simulated/SimulatedLockScreenPluginService.h"
#include "support/WorkerThread.h"

namespace {

constexpr std::string_view kBundle = "ExampleLockScreen";
constexpr std::string_view kDidAppear = "com.example.lockScreenDidAppear";

using Loaded = std::map<std::string, std::optional<Value::Dictionary>, std::less<>>;

TEST(LockScreenPluginServiceTests, EnableReplacesTheContextAndDisableUnloads)
{
    SimulatedLockScreenPluginService plugins(std::make_shared<SimulatedNotifyService>());
    const Value::Dictionary first{{"learnerdPID", 42}, {"passcode", "1234"}};
    const Value::Dictionary second{{"learnerdPID", 42}};

    plugins.enableBundle(kBundle, first);
    EXPECT_EQ(plugins.loadedBundles(), (Loaded{{std::string(kBundle), first}}));
    plugins.enableBundle(kBundle, second);
    plugins.enableBundle("OtherLockScreen", std::nullopt);
    // The new context replaces the old one whole and is not merged into it: the passcode entry of
    // the first is gone. A bundle enabled without a context is loaded all the same, with an empty
    // optional.
    EXPECT_EQ(plugins.loadedBundles(), (Loaded{{std::string(kBundle), second}, {"OtherLockScreen", std::nullopt}}));

    plugins.disableBundle(kBundle);
    // The bundle is already unloaded, so the map stays as it is, but the call is logged. That
    // makes five calls for three enables and two disables.
    plugins.disableBundle(kBundle);
    EXPECT_EQ(plugins.loadedBundles(), (Loaded{{"OtherLockScreen", std::nullopt}}));

    const auto calls = plugins.calls();
    ASSERT_EQ(calls.size(), 5U);
    EXPECT_TRUE(calls[0].enable);
    EXPECT_EQ(calls[0].context, first);
    EXPECT_EQ(calls[2].bundleName, "OtherLockScreen");
    EXPECT_FALSE(calls[3].enable);
    EXPECT_FALSE(calls[4].enable);
    EXPECT_EQ(calls[4].bundleName, kBundle);
}

TEST(LockScreenPluginServiceTests, OnlyALoadedPluginPostsItsNames)
{
    auto notify = std::make_shared<SimulatedNotifyService>();
    SimulatedLockScreenPluginService plugins(notify);
    int heard = 0;
    notify->registerDispatch(std::string(kDidAppear), RunLoop::main(), [&heard](int) { ++heard; });

    EXPECT_FALSE(plugins.postAsPlugin(kBundle, kDidAppear));
    plugins.enableBundle(kBundle, Value::Dictionary{});
    EXPECT_TRUE(plugins.postAsPlugin(kBundle, kDidAppear));
    plugins.disableBundle(kBundle);
    EXPECT_FALSE(plugins.postAsPlugin(kBundle, kDidAppear));
    RunLoop::main().runUntilIdle();
    // Of three attempts just the one made while the bundle was loaded arrives. The other two
    // returned false and left nothing pending in the loop.
    EXPECT_EQ(heard, 1);
    // The plug-in's posts are not the daemon's.
    EXPECT_TRUE(notify->postedNames().empty());
}

TEST(LockScreenPluginServiceTests, CallsFromAnotherThreadAreKeptWithTheirThread)
{
    WorkerThread worker;
    SimulatedLockScreenPluginService plugins(std::make_shared<SimulatedNotifyService>());
    plugins.enableBundle(kBundle, Value::Dictionary{{"learnerdPID", 7}});
    // As at start-up: an unload from a background queue while the main thread goes on.
    worker.execute([&plugins] { plugins.disableBundle(kBundle); });
    plugins.enableBundle("OtherLockScreen", std::nullopt);
    // Waits until the unload has run. Without this the log could be read with two calls in it.
    worker.drain();

    const auto calls = plugins.calls();
    ASSERT_EQ(calls.size(), 3U);
    // The unload and the second enable may be logged in either order, so the unload is found by
    // its flag and not by its index. The first call is certain to be at index 0, as it was made
    // before the worker had any work.
    std::vector<std::thread::id> disableThreads;
    for (const auto& call : calls)
        if (!call.enable) disableThreads.push_back(call.thread);
    EXPECT_EQ(disableThreads, std::vector<std::thread::id>{worker.id()});
    EXPECT_EQ(calls[0].thread, std::this_thread::get_id());
    EXPECT_EQ(plugins.loadedBundles(), (Loaded{{"OtherLockScreen", std::nullopt}}));
}

} // namespace
