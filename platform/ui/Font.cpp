/*
 * Maps text styles to sizes and describes fonts in short text such as "semibold 17".
 */
#include "platform/ui/Font.h"

#include <cstdio>

Font Font::preferredFont(TextStyle style)
{
    switch (style) {
    case TextStyle::Title1: return font(style, 28.0);
    case TextStyle::Footnote: return font(style, 13.0);
    case TextStyle::Caption1: return font(style, 12.0);
    // Body shares the return below with any value outside the enum.
    case TextStyle::Body: break;
    }
    return font(TextStyle::Body, 17.0);
}

std::string Font::description() const
{
    // Indexed by the weight's numeric value, so the order must match the enum Weight.
    static constexpr const char* weights[] = {"regular", "light", "semibold", "bold"};
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%s %g", weights[int(weight)], pointSize);
    return buffer;
}
