#include "platform/foundation/Error.h"

#include <functional>

Error::Error(std::string domain, std::int64_t code, Value::Dictionary userInfo)
    : mDomain(std::move(domain)), mCode(code), mUserInfo(std::move(userInfo))
{
}

ErrorPtr Error::make(std::string domain, std::int64_t code, Value::Dictionary userInfo)
{
    return std::make_shared<const Error>(std::move(domain), code, std::move(userInfo));
}

ErrorPtr Error::wrapping(std::string domain, std::int64_t code, ErrorPtr underlying, Value::Dictionary userInfo)
{
    if (underlying) userInfo.insert_or_assign(std::string(kErrorUnderlyingErrorKey), Value(std::move(underlying)));
    return make(std::move(domain), code, std::move(userInfo));
}

const Value* Error::userInfoValue(std::string_view key) const
{
    auto it = mUserInfo.find(key);
    return it == mUserInfo.end() ? nullptr : &it->second;
}

ErrorPtr Error::underlyingError() const
{
    const Value* value = userInfoValue(kErrorUnderlyingErrorKey);
    return value ? value->objectAs<Error>() : nullptr;
}

std::string Error::localizedDescription() const
{
    if (const Value* value = userInfoValue(kErrorLocalizedDescriptionKey); value && value->string()) return *value->string();
    return "The operation couldn't be completed. (" + mDomain + " error " + std::to_string(mCode) + ".)";
}

std::string Error::description() const
{
    std::string text = "Error Domain=" + mDomain + " Code=" + std::to_string(mCode);
    if (!mUserInfo.empty()) text += " UserInfo=" + Value(mUserInfo).description();
    return text;
}

std::string Error::verboseDescription() const
{
    std::string text = description();
    for (ErrorPtr cause = underlyingError(); cause; cause = cause->underlyingError())
        text += "\n  caused by " + cause->description();
    return text;
}

bool Error::isEqual(const Object& other) const
{
    const auto* error = dynamic_cast<const Error*>(&other);
    return error && error->mDomain == mDomain && error->mCode == mCode && error->mUserInfo == mUserInfo;
}

std::size_t Error::hash() const
{
    return std::hash<std::string>{}(mDomain) ^ (std::hash<std::int64_t>{}(mCode) << 1);
}
