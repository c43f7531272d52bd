#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

class Error;
using ErrorPtr = std::shared_ptr<const Error>;

// User-info keys every domain shares.
inline constexpr std::string_view kErrorUnderlyingErrorKey = "UnderlyingError";
inline constexpr std::string_view kErrorLocalizedDescriptionKey = "LocalizedDescription";

// Every failure: a domain, an integer code and a user-info dictionary. A wrapped failure carries
// its cause under kErrorUnderlyingErrorKey. Immutable once made.
//
// The error-slot convention: a function that can fail takes a trailing `ErrorPtr* error` and
// fills it only when the caller passed one (see setError).
class Error final : public Object {
public:
    Error(std::string domain, std::int64_t code, Value::Dictionary userInfo = {});
    static ErrorPtr make(std::string domain, std::int64_t code, Value::Dictionary userInfo = {});
    // An error whose cause is `underlying` (kept in the user info, under kErrorUnderlyingErrorKey).
    static ErrorPtr wrapping(std::string domain, std::int64_t code, ErrorPtr underlying, Value::Dictionary userInfo = {});

    const std::string& domain() const { return mDomain; }
    std::int64_t code() const { return mCode; }
    const Value::Dictionary& userInfo() const { return mUserInfo; }
    const Value* userInfoValue(std::string_view key) const;
    ErrorPtr underlyingError() const;
    // The user info's localized description, else a generic text naming domain and code.
    std::string localizedDescription() const;

    bool is(std::string_view domain, std::int64_t code) const { return mDomain == domain && mCode == code; }

    std::string_view className() const override { return "Error"; }
    // "Error Domain=<domain> Code=<code> <user info>"
    std::string description() const override;
    // The description followed by the chain of underlying errors, one per line.
    std::string verboseDescription() const;
    bool isEqual(const Object& other) const override;
    std::size_t hash() const override;

private:
    std::string mDomain;
    std::int64_t mCode;
    Value::Dictionary mUserInfo;
};

// Fills an error slot when the caller gave one.
inline void setError(ErrorPtr* slot, ErrorPtr error)
{
    if (slot) *slot = std::move(error);
}
