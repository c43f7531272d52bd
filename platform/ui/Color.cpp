/*
 * Formats a colour as style sheet text.
 */
#include "platform/ui/Color.h"

#include <cmath>
#include <cstdio>

std::string Color::cssValue() const
{
    char buffer[64];
    // Channels are rounded, not cut off: 0.5 gives 127.5, hence 128.
    std::snprintf(buffer, sizeof buffer, "rgba(%d, %d, %d, %g)", int(std::lround(red * 255)), int(std::lround(green * 255)),
                  int(std::lround(blue * 255)), alpha);
    return buffer;
}
