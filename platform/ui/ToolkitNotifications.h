#pragma once

#include <string_view>

// In-process notifications the toolkit posts on the default centre, on the main thread.

// The keyboard came on screen or went; the user info holds its end frame in window coordinates
// under the four keys below (reals).
inline constexpr std::string_view kKeyboardDidShowNotification = "KeyboardDidShowNotification";
inline constexpr std::string_view kKeyboardDidHideNotification = "KeyboardDidHideNotification";
inline constexpr std::string_view kKeyboardFrameEndXKey = "KeyboardFrameEndX";
inline constexpr std::string_view kKeyboardFrameEndYKey = "KeyboardFrameEndY";
inline constexpr std::string_view kKeyboardFrameEndWidthKey = "KeyboardFrameEndWidth";
inline constexpr std::string_view kKeyboardFrameEndHeightKey = "KeyboardFrameEndHeight";

// The reader's text size changed.
inline constexpr std::string_view kContentSizeCategoryDidChangeNotification = "ContentSizeCategoryDidChangeNotification";
