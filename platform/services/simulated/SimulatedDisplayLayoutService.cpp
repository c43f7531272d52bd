#include "platform/services/simulated/SimulatedDisplayLayoutService.h"

#include <cstdint>
#include <algorithm>
#include <utility>

class SimulatedDisplayLayoutMonitor final : public DisplayLayoutMonitor {
public:
    SimulatedDisplayLayoutMonitor(std::weak_ptr<const SimulatedDisplayLayoutService> service, int displayType,
                                  std::function<void(const DisplayLayout&)> handler)
        : mService(std::move(service)), mDisplayType(displayType), mHandler(std::move(handler))
    {
    }

    DisplayLayout currentLayout() const override
    {
        auto service = mService.lock();
        return service ? service->layoutOf(mDisplayType) : DisplayLayout{};
    }

    void invalidate() override
    {
        std::lock_guard lock(mMutex);
        mHandler = nullptr;
    }

    int displayType() const { return mDisplayType; }
    bool isValid() const
    {
        std::lock_guard lock(mMutex);
        return mHandler != nullptr;
    }

    void tell(const DisplayLayout& layout) const
    {
        std::function<void(const DisplayLayout&)> handler;
        {
            std::lock_guard lock(mMutex);
            handler = mHandler;
        }
        if (handler) handler(layout);
    }

private:
    const std::weak_ptr<const SimulatedDisplayLayoutService> mService;
    const int mDisplayType;
    mutable std::mutex mMutex;
    std::function<void(const DisplayLayout&)> mHandler;
};

class SimulatedInterfaceOrientationObserver final : public InterfaceOrientationObserver {
public:
    void setHandler(std::function<void(int orientation)> handler) override
    {
        std::lock_guard lock(mMutex);
        mHandler = std::move(handler);
    }

    bool hasHandler() const
    {
        std::lock_guard lock(mMutex);
        return mHandler != nullptr;
    }

    void tell(int orientation) const
    {
        std::function<void(int)> handler;
        {
            std::lock_guard lock(mMutex);
            handler = mHandler;
        }
        if (handler) handler(orientation);
    }

private:
    mutable std::mutex mMutex;
    std::function<void(int)> mHandler;
};

SimulatedDisplayLayoutService::SimulatedDisplayLayoutService(State state) : mState(std::move(state)) {}

std::shared_ptr<DisplayLayoutMonitor> SimulatedDisplayLayoutService::makeLayoutMonitor(
    int displayType, std::function<void(const DisplayLayout&)> handler)
{
    auto monitor = std::make_shared<SimulatedDisplayLayoutMonitor>(weakAs<SimulatedDisplayLayoutService>(), displayType,
                                                                   std::move(handler));
    std::lock_guard lock(mMutex);
    mMonitors.add(monitor);
    return monitor;
}

DisplayLayout SimulatedDisplayLayoutService::layoutOf(int displayType) const
{
    std::lock_guard lock(mMutex);
    return displayType == kMainDisplay ? mState.layout : DisplayLayout{};
}

int SimulatedDisplayLayoutService::activeInterfaceOrientation() const
{
    std::lock_guard lock(mMutex);
    return mState.interfaceOrientation;
}

std::shared_ptr<InterfaceOrientationObserver> SimulatedDisplayLayoutService::makeInterfaceOrientationObserver()
{
    auto observer = std::make_shared<SimulatedInterfaceOrientationObserver>();
    std::lock_guard lock(mMutex);
    mObservers.add(observer);
    return observer;
}

void SimulatedDisplayLayoutService::setLayout(DisplayLayout layout)
{
    std::vector<std::shared_ptr<SimulatedDisplayLayoutMonitor>> monitors;
    {
        std::lock_guard lock(mMutex);
        mState.layout = layout;
        monitors = mMonitors.live();
    }
    std::erase_if(monitors, [](const auto& monitor) { return monitor->displayType() != kMainDisplay; });
    mCallbacks.tellEach(monitors, [layout](const SimulatedDisplayLayoutMonitor& monitor) { monitor.tell(layout); });
}

void SimulatedDisplayLayoutService::setInterfaceOrientation(int orientation)
{
    std::vector<std::shared_ptr<SimulatedInterfaceOrientationObserver>> observers;
    {
        std::lock_guard lock(mMutex);
        mState.interfaceOrientation = orientation;
        observers = mObservers.live();
    }
    mCallbacks.tellEach(observers, [orientation](const SimulatedInterfaceOrientationObserver& observer) { observer.tell(orientation); });
}

namespace {

std::uint32_t readLittleEndian32(const Value::Data& bytes, std::size_t offset)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(bytes[offset + i]) << (8 * i);
    return value;
}

}  // namespace

void SimulatedDisplayLayoutService::sendWorkspaceEvent(const Value::Data& event)
{
    {
        std::lock_guard lock(mMutex);
        mWorkspaceEvents.push_back(event);
    }
    constexpr std::size_t kOrientationEventSize = kWorkspaceEventHeaderSize + 4;
    if (event.size() != kOrientationEventSize || readLittleEndian32(event, 0) != kOrientationWorkspaceEventType ||
        readLittleEndian32(event, kWorkspaceEventPayloadLengthOffset) != 4)
        return;
    setInterfaceOrientation(static_cast<std::int32_t>(readLittleEndian32(event, kWorkspaceEventHeaderSize)));
}

std::vector<Value::Data> SimulatedDisplayLayoutService::workspaceEvents() const
{
    std::lock_guard lock(mMutex);
    return mWorkspaceEvents;
}

std::size_t SimulatedDisplayLayoutService::activeLayoutMonitorCount() const
{
    std::lock_guard lock(mMutex);
    auto monitors = mMonitors.live();
    return static_cast<std::size_t>(std::count_if(monitors.begin(), monitors.end(), [](const auto& monitor) { return monitor->isValid(); }));
}

std::size_t SimulatedDisplayLayoutService::orientationHandlerCount() const
{
    std::lock_guard lock(mMutex);
    auto observers = mObservers.live();
    return static_cast<std::size_t>(
        std::count_if(observers.begin(), observers.end(), [](const auto& observer) { return observer->hasHandler(); }));
}
