#pragma once

#include <memory>
#include <string>

#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

// What a NotificationCenter hands its observers: a name, the object that posted it (or nullptr)
// and a user-info dictionary, whose values may be the null Value.
class Notification {
public:
    Notification(std::string name, std::shared_ptr<Object> object, Value::Dictionary userInfo);

    const std::string& name() const { return mName; }
    const std::shared_ptr<Object>& object() const { return mObject; }
    const Value::Dictionary& userInfo() const { return mUserInfo; }

    // "<name> object = <description or (null)> userInfo = <description>"
    std::string description() const;

private:
    std::string mName;
    std::shared_ptr<Object> mObject;
    Value::Dictionary mUserInfo;
};
