#pragma once

// The person's accessibility settings that views read when they choose their colours. Main thread.
class Accessibility {
public:
    // "Increase contrast": darker system colours.
    static bool darkerSystemColorsEnabled();
    static void setDarkerSystemColorsEnabled(bool enabled);
};
