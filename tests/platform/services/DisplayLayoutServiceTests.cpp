/*
 * Exercises the simulated display layout service: monitors that report layouts per display, and
 * observers of the interface orientation. Each test changes the service's state, lets the callback
 * executor run, and compares what the handlers collected. The active monitor and handler counts
 * show that dropping, invalidating or clearing a registration really ends it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/services/simulated/SimulatedDisplayLayoutService.h"
#include "support/WorkerThread.h"

namespace {

DisplayLayout splitView()
{
    // The two elements differ in role, level and whether the last, optional value is set, so
    // comparisons with this layout meet both forms.
    return DisplayLayout{{DisplayLayoutElement{DisplayLayoutElement::kRolePrimary, 0, "com.example.notes", std::nullopt},
                          DisplayLayoutElement{DisplayLayoutElement::kRoleSide, DisplayLayoutElement::kLevelBesidePrimary,
                                               "com.example.browser", "com.quillon.sitetile-1"}}};
}

TEST(DisplayLayoutServiceTests, MonitorsOfTheMainDisplayHearEachLayoutUntilInvalidatedOrReleased)
{
    WorkerThread worker;
    auto service = std::make_shared<SimulatedDisplayLayoutService>(SimulatedDisplayLayoutService::State{splitView(), 1});
    service->setCallbackExecutor(worker);
    std::mutex mutex;
    std::vector<DisplayLayout> heard;
    std::vector<std::thread::id> threads;
    // All three monitors share this handler, so an unwanted call from any of them would lengthen
    // the same vectors.
    auto handler = [&](const DisplayLayout& layout) {
        std::lock_guard lock(mutex);
        heard.push_back(layout);
        threads.push_back(std::this_thread::get_id());
    };

    auto monitor = service->makeLayoutMonitor(DisplayLayoutService::kMainDisplay, handler);
    auto released = service->makeLayoutMonitor(DisplayLayoutService::kMainDisplay, handler);
    auto otherDisplay = service->makeLayoutMonitor(1, handler);
    EXPECT_EQ(monitor->currentLayout(), splitView());
    // The starting layout belongs to the main display; a monitor of display 1 reads an empty one.
    EXPECT_EQ(otherDisplay->currentLayout(), DisplayLayout{});
    EXPECT_EQ(service->activeLayoutMonitorCount(), 3U);

    // Released with its call pending (the worker held until then): it hears nothing.
    auto release = worker.hold();
    const DisplayLayout home{};
    service->setLayout(home);
    // Has to come after setLayout and before the worker is let go. Otherwise the call would not be
    // pending at the moment of release.
    released.reset();
    release.set_value();
    worker.drain();
    // One entry from three monitors: the released one is gone and the other display's layout did
    // not change.
    EXPECT_EQ(heard, std::vector<DisplayLayout>{home});
    EXPECT_EQ(threads, std::vector<std::thread::id>{worker.id()});
    EXPECT_EQ(monitor->currentLayout(), home);
    // Destroying a monitor ends its registration without invalidate, so 3 becomes 2.
    EXPECT_EQ(service->activeLayoutMonitorCount(), 2U);

    monitor->invalidate();
    otherDisplay->invalidate();
    EXPECT_EQ(service->activeLayoutMonitorCount(), 0U);
    service->setLayout(splitView());
    worker.drain();
    // Still the single entry from before: the change back to the split view reached no invalidated
    // monitor.
    EXPECT_EQ(heard.size(), 1U);
}

TEST(DisplayLayoutServiceTests, OrientationObserversHearChangesWhileTheyHaveAHandler)
{
    auto service = std::make_shared<SimulatedDisplayLayoutService>(SimulatedDisplayLayoutService::State{});
    EXPECT_EQ(service->activeInterfaceOrientation(), DisplayLayoutService::kOrientationPortrait);
    auto observer = service->makeInterfaceOrientationObserver();
    std::vector<int> heard;
    observer->setHandler([&heard](int orientation) { heard.push_back(orientation); });
    EXPECT_EQ(service->orientationHandlerCount(), 1U);

    service->setInterfaceOrientation(3);
    EXPECT_EQ(service->activeInterfaceOrientation(), 3);
    // The new orientation can be read at once, but the handler waits for the main loop to run.
    EXPECT_TRUE(heard.empty());
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(heard, std::vector<int>{3});

    // A null handler unregisters the observer while the object itself lives on, so the count drops
    // to 0 and the change to 4 is not heard.
    observer->setHandler(nullptr);
    EXPECT_EQ(service->orientationHandlerCount(), 0U);
    service->setInterfaceOrientation(4);
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(heard, std::vector<int>{3});
}

} // namespace
