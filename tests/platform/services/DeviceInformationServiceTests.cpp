/*
 * Exercises the simulated device information service: its identity values, the notify posted on
 * renaming, and battery readings that depend on monitoring. Both tests start from the same
 * described state and change it through setters. Callbacks go to an executor the test chooses, the
 * main loop in one and a worker thread in the other, so each test has to run or drain that
 * executor before it looks at what was heard.
 */
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/services/simulated/SimulatedDeviceInformationService.h"
#include "support/WorkerThread.h"

namespace {

SimulatedDeviceInformationService::State described()
{
    SimulatedDeviceInformationService::State state;
    state.serialNumber = "SIM0001";
    state.model = "Tablet";
    state.systemName = "Norvos";
    state.systemVersion = "12.1";
    state.buildVersion = "12B40";
    state.deviceName = "Student's Tablet";
    state.freeDataCapacity = 32'000'000'000;
    // Not seen as 0.75 by the battery test: readings are unknown while monitoring is off, and the
    // level is set to 0.5 before it is turned on.
    state.batteryLevel = 0.75F;
    state.batteryState = DeviceInformationService::kBatteryStateCharging;
    return state;
}

TEST(DeviceInformationServiceTests, IdentityReadsAsDescribedAndRenamingPostsTheNamesNotify)
{
    auto notify = std::make_shared<SimulatedNotifyService>();
    SimulatedDeviceInformationService device(described(), notify);
    EXPECT_EQ(device.serialNumber(), "SIM0001");
    EXPECT_EQ(device.model(), "Tablet");
    EXPECT_EQ(device.systemName(), "Norvos");
    EXPECT_EQ(device.systemVersion(), "12.1");
    EXPECT_EQ(device.buildVersion(), "12B40");
    EXPECT_EQ(device.deviceName(), "Student's Tablet");
    EXPECT_EQ(device.freeDataCapacity(), 32'000'000'000U);

    std::vector<std::string> namesOnNotify;
    // Callbacks run on the main loop, which this test runs itself, so the vector needs no lock.
    notify->setCallbackExecutor(RunLoop::main());
    auto observer = notify->addObserver(std::string(DeviceInformationService::kDeviceNameDidChangeNotifyName),
                                        NotifyService::Delivery::Immediate,
                                        [&](const std::string&) { namesOnNotify.push_back(device.deviceName()); });
    device.setDeviceName("Front Row");
    // Changes the capacity without adding an entry: the observer hears the rename alone, so the
    // vector holds just "Front Row".
    device.setFreeDataCapacity(5);
    RunLoop::main().runUntilIdle();
    notify->removeObserver(observer);
    EXPECT_EQ(namesOnNotify, std::vector<std::string>{"Front Row"});
    EXPECT_EQ(device.freeDataCapacity(), 5U);
}

TEST(DeviceInformationServiceTests, TheBatteryIsReadAndToldOnlyWhileMonitoringIsOn)
{
    WorkerThread worker;
    SimulatedDeviceInformationService device(described(), std::make_shared<SimulatedNotifyService>());
    device.setCallbackExecutor(worker);
    std::mutex mutex;
    // Pairs each name with the thread it arrived on, so one comparison checks order, content and
    // executor together.
    std::vector<std::pair<std::string, std::thread::id>> heard;
    auto center = NotificationCenter::defaultCenter();
    auto observer = center->addObserver("", nullptr, [&](const Notification& notification) {
        // The observer runs on the worker thread while the vector belongs to the test's thread.
        std::lock_guard lock(mutex);
        heard.emplace_back(notification.name(), std::this_thread::get_id());
    });

    EXPECT_FALSE(device.isBatteryMonitoringEnabled());
    EXPECT_FLOAT_EQ(device.batteryLevel(), DeviceInformationService::kBatteryLevelUnknown);
    EXPECT_EQ(device.batteryState(), DeviceInformationService::kBatteryStateUnknown);
    // Set while monitoring is off: nothing is posted, but the value is kept and is what
    // batteryLevel returns once monitoring is on.
    device.setBatteryLevel(0.5F);
    worker.drain();
    EXPECT_TRUE(heard.empty());

    device.setBatteryMonitoringEnabled(true);
    EXPECT_FLOAT_EQ(device.batteryLevel(), 0.5F);
    EXPECT_EQ(device.batteryState(), DeviceInformationService::kBatteryStateCharging);
    device.setBatteryLevel(0.4F);
    device.setBatteryState(DeviceInformationService::kBatteryStateUnplugged);
    // Lets the worker finish the queued notifications before the vector is read without the mutex.
    worker.drain();
    // Exactly two entries, in the order of the setters: the level change to 0.4, then the state
    // change to unplugged. Turning monitoring on adds none for the earlier 0.5.
    const std::vector<std::pair<std::string, std::thread::id>> expected{
        {std::string(DeviceInformationService::kBatteryLevelDidChangeNotification), worker.id()},
        {std::string(DeviceInformationService::kBatteryStateDidChangeNotification), worker.id()}};
    EXPECT_EQ(heard, expected);

    device.setBatteryMonitoringEnabled(false);
    // The level goes back to unknown, although 0.4 was the last value set.
    EXPECT_FLOAT_EQ(device.batteryLevel(), DeviceInformationService::kBatteryLevelUnknown);
    // The observer captures locals by reference, so it must leave the shared center before they go
    // out of scope.
    center->removeObserver(observer);
}

} // namespace
