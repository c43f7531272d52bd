/*
 * Writes numbers and rectangles as short text.
 */
#include "platform/ui/Geometry.h"

#include <cstdio>

std::string shortNumberText(double value)
{
    char buffer[32];
    // Six significant digits, without trailing zeros: 0.50 gives "0.5", but 1234567 gives
    // "1.23457e+06".
    std::snprintf(buffer, sizeof buffer, "%g", value);
    return buffer;
}

std::string Rect::description() const
{
    return "{{" + shortNumberText(minX()) + ", " + shortNumberText(minY()) + "}, {" + shortNumberText(width()) + ", " + shortNumberText(height()) + "}}";
}
