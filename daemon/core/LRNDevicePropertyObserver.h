#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "daemon/core/LRNDevicePropertyObserverDelegate.h"
#include "platform/foundation/Notification.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/ObservableProperties.h"

// Turns changes of the device model and of class members' names and pictures into calls of its
// delegate (held weakly), from the moment it is made until it is destroyed:
// - every published property of LRNDevice::currentDevice() (OVKDevice::allPropertyKeys()), with
//   its new value and no class, since a change of the device concerns every class; what the
//   model keeps unpublished (the teacher-lock passcode) is never reported;
// - LRNUserPropertiesDidChangeNotificationName from any sender on any thread: a new picture as
//   the student's or the teacher's image key, a name change only when it is the student's, each
//   with the notification's class.
// Delegate calls come on the thread of the change; the delegate hops to the main run loop itself.
class LRNDevicePropertyObserver final : public Object {
public:
    static std::shared_ptr<LRNDevicePropertyObserver> make();
    ~LRNDevicePropertyObserver() override;

    std::shared_ptr<LRNDevicePropertyObserverDelegate> delegate() const { return mDelegate.lock(); }
    void setDelegate(std::weak_ptr<LRNDevicePropertyObserverDelegate> delegate) { mDelegate = std::move(delegate); }

    std::string_view className() const override { return "LRNDevicePropertyObserver"; }

private:
    LRNDevicePropertyObserver() = default;
    void startObserving();

    void userPropertiesDidChange(const Notification& notification);
    void report(std::string_view key, const Value& value, const std::shared_ptr<const GVFControlGroupIdentifier>& course);

    std::weak_ptr<LRNDevicePropertyObserverDelegate> mDelegate;
    std::vector<ObservableProperties::ObservationToken> mDeviceObservations;
    NotificationCenter::ObserverToken mUserPropertiesObserver;
};
