#include "platform/foundation/Notification.h"

Notification::Notification(std::string name, std::shared_ptr<Object> object, Value::Dictionary userInfo)
    : mName(std::move(name)), mObject(std::move(object)), mUserInfo(std::move(userInfo))
{
}

std::string Notification::description() const
{
    return mName + " object = " + (mObject ? mObject->description() : std::string("(null)")) +
           " userInfo = " + Value(mUserInfo).description();
}
