#pragma once

#include <string>
#include <utility>

class Window;

// Acts on what a window shows as a person would, on its top layer only (what lies under a sheet
// or an alert cannot be reached): taps a row, goes back, presses a bar button or an alert's
// button, or types into a row's text entry (focus, clear, then one character at a time).
// Numbers are those of ScreenModel. Main thread only.
class ScreenDriver {
public:
    struct Action {
        enum class Kind { TapRow, Back, LeftButton, RightButton, AlertButton, Type };
        Kind kind = Kind::TapRow;
        int section = 0;
        int row = 0;
        int index = 0;  // the alert button, or the row's text entry
        std::string text;

        static Action tapRow(int section, int row) { return {Kind::TapRow, section, row, 0, {}}; }
        static Action back() { return {Kind::Back, 0, 0, 0, {}}; }
        static Action leftButton() { return {Kind::LeftButton, 0, 0, 0, {}}; }
        static Action rightButton() { return {Kind::RightButton, 0, 0, 0, {}}; }
        static Action alertButton(int index) { return {Kind::AlertButton, 0, 0, index, {}}; }
        static Action type(int section, int row, int input, std::string text) { return {Kind::Type, section, row, input, std::move(text)}; }
    };

    // False, with why, when the action names nothing on the top layer.
    static bool perform(Window& window, const Action& action, std::string* why = nullptr);
};
