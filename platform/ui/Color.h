#pragma once

#include <string>

// A colour as red, green, blue and alpha from 0 to 1.
struct Color {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;
    friend bool operator==(const Color&, const Color&) = default;

    static Color rgba(double red, double green, double blue, double alpha) { return {red, green, blue, alpha}; }
    static Color white(double white, double alpha) { return {white, white, white, alpha}; }
    static Color clear() { return {0, 0, 0, 0}; }
    static Color black() { return white(0, 1); }
    static Color whiteColor() { return white(1, 1); }
    static Color lightGray() { return white(2.0 / 3.0, 1); }
    static Color gray() { return white(0.5, 1); }
    // The system's mid-grey tint, used for secondary texts.
    static Color systemGray() { return rgba(142.0 / 255, 142.0 / 255, 147.0 / 255, 1); }
    // The text colour of section headers in grouped tables.
    static Color groupedSectionHeaderText() { return rgba(109.0 / 255, 109.0 / 255, 114.0 / 255, 1); }

    // "rgba(r, g, b, a)" with components 0-255 and alpha 0-1, as a page's style sheet reads it.
    std::string cssValue() const;
};
