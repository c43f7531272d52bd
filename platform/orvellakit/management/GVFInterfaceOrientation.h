#pragma once

#include <cstdint>
#include <optional>

// Interface orientations as the device-management layer numbers them: clockwise from portrait,
// 0 meaning none.
inline constexpr std::int64_t GVFInterfaceOrientationPortrait = 1;
inline constexpr std::int64_t GVFInterfaceOrientationLandscapeRight = 2;   // turned a quarter clockwise
inline constexpr std::int64_t GVFInterfaceOrientationPortraitUpsideDown = 3;
inline constexpr std::int64_t GVFInterfaceOrientationLandscapeLeft = 4;    // turned a quarter anticlockwise

// One of the four orientations above.
bool GVFInterfaceOrientationIsValid(std::int64_t orientation);

// The same orientation in the user-interface toolkit's numbering, which the display server and
// the application-launch service use (DisplayLayoutService): 1 portrait, 2 portrait upside down,
// 3 landscape left, 4 landscape right. Empty for an orientation that is not valid.
std::optional<std::int32_t> GVFToolkitInterfaceOrientationFromInterfaceOrientation(std::int64_t orientation);
