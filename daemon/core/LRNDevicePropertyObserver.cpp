#include "daemon/core/LRNDevicePropertyObserver.h"

#include <string>

#include "daemon/configuration/LRNUserPropertiesDidChangeNotification.h"
#include "daemon/core/LRNDevice.h"
#include "platform/orvellakit/product/OVKConstants.h"

std::shared_ptr<LRNDevicePropertyObserver> LRNDevicePropertyObserver::make()
{
    std::shared_ptr<LRNDevicePropertyObserver> observer(new LRNDevicePropertyObserver());
    observer->startObserving();
    return observer;
}

LRNDevicePropertyObserver::~LRNDevicePropertyObserver()
{
    NotificationCenter::defaultCenter()->removeObserver(mUserPropertiesObserver);
}

void LRNDevicePropertyObserver::startObserving()
{
    std::weak_ptr<LRNDevicePropertyObserver> weak = weakAs<LRNDevicePropertyObserver>();
    // Only the published keys: the model's table holds more than a teacher may read.
    const ObservableProperties& properties = LRNDevice::currentDevice()->observableProperties();
    for (std::string_view key : OVKDevice::allPropertyKeys()) {
        mDeviceObservations.push_back(
            properties.observe(std::string(key), ObservableProperties::Options::New, [weak](std::string_view changed, const Value& value) {
                if (auto self = weak.lock()) self->report(changed, value, nullptr);
            }));
    }
    mUserPropertiesObserver = NotificationCenter::defaultCenter()->addObserver(
        std::string(LRNUserPropertiesDidChangeNotificationName), nullptr, [weak](const Notification& notification) {
            if (auto self = weak.lock()) self->userPropertiesDidChange(notification);
        });
}

void LRNDevicePropertyObserver::userPropertiesDidChange(const Notification& notification)
{
    const Value::Dictionary& userInfo = notification.userInfo();
    auto entry = [&userInfo](std::string_view key) -> const Value* {
        auto found = userInfo.find(key);
        return found == userInfo.end() ? nullptr : &found->second;
    };
    std::shared_ptr<const GVFControlGroupIdentifier> course;
    if (const Value* value = entry(LRNUserPropertiesCourseIdentifierKey); value && value->isObject())
        course = std::dynamic_pointer_cast<const GVFControlGroupIdentifier>(value->object());
    const Value* isStudentValue = entry(LRNUserPropertiesUserIsStudentKey);
    const bool isStudent = isStudentValue && isStudentValue->boolean().value_or(false);
    const Value* properties = entry(LRNUserPropertiesPropertiesByKeyKey);
    if (!properties || !properties->isDictionary()) return;

    for (const auto& [key, value] : *properties->dictionary()) {
        if (key == LRNUserPropertiesImageIdentifierKey)
            report(isStudent ? OVKDeviceStudentImageIdentifierKey : OVKDeviceInstructorImageIdentifierKey, value, course);
        else if (isStudent)
            report(key, value, course);
    }
}

void LRNDevicePropertyObserver::report(std::string_view key, const Value& value, const std::shared_ptr<const GVFControlGroupIdentifier>& course)
{
    if (std::shared_ptr<LRNDevicePropertyObserverDelegate> delegate = mDelegate.lock())
        delegate->didObserveChangeForKey(*this, key, value, course);
}
