#pragma once

#include <string_view>

#include "platform/ui/Font.h"
#include "platform/ui/Geometry.h"

// How much room a text takes, without glyphs: each character (code point) is half the font's size
// wide and a line is 1.2 times the size high. Deterministic, so that layouts can be checked exactly.
class TextMeasurer {
public:
    static Size sizeOfText(std::string_view text, const Font& font);
    // Code points of valid UTF-8; an invalid byte counts as one.
    static std::size_t characterCount(std::string_view text);
};
