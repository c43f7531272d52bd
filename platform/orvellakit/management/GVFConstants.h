#pragma once

#include <string_view>

// The device-management layer's names.

// Task notification to the sessions subscribed to device properties: one entry, property key ->
// new value (or the null object).
inline constexpr std::string_view GVFDevicePropertiesDidChangeNotificationName = "GVFDevicePropertiesDidChangeNotificationName";

// Device-property keys. A key's value is the name of the device property it names, because a
// fetch or a subscription by key finds the property of that name.
//
// Reported on a user switch with 1 (the login screen was left) or 2 (a user's session ended),
// while a fetch of the property answers the device model's own numbers.
inline constexpr std::string_view GVFDeviceUserLoginStateKey = "loginState";
