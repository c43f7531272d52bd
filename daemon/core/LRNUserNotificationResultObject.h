#pragma once

#include <cstdint>
#include <string>

#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"
#include "platform/services/AlertService.h"

// How the student answered a system alert: the alert service's response word and the contents of
// the alert's text fields (under AlertService::kTextFieldValuesKey; empty without fields).
class LRNUserNotificationResultObject final : public Object {
public:
    LRNUserNotificationResultObject(std::uint64_t responseFlags, Value::Dictionary responseDictionary);

    std::uint64_t responseFlags() const { return mResponseFlags; }
    const Value::Dictionary& responseDictionary() const { return mResponseDictionary; }
    // The button, from the word's low two bits: AlertService::kResponseDefault, Alternate, Other,
    // or kResponseCancelled when the alert went without one (withdrawn or timed out).
    std::uint64_t selectedResponse() const { return mResponseFlags & AlertService::kResponseButtonMask; }

    std::string_view className() const override { return "LRNUserNotificationResultObject"; }
    // "<LRNUserNotificationResultObject: 0x… { responseFlags = <word>, selectedResponse = <button> }>";
    // the fields' contents may be secret (a PIN) and stay out of it.
    std::string description() const override;

private:
    const std::uint64_t mResponseFlags;
    const Value::Dictionary mResponseDictionary;
};
