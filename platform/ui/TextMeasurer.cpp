/*
 * Splits a text at its line breaks, counts each line's code points and scales the results by the
 * font size.
 */
#include "platform/ui/TextMeasurer.h"

#include <algorithm>

std::size_t TextMeasurer::characterCount(std::string_view text)
{
    std::size_t count = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++count;
    return count;
}

Size TextMeasurer::sizeOfText(std::string_view text, const Font& font)
{
    std::size_t lines = 1, longest = 0, current = 0;
    std::size_t start = 0;
    // Runs one past the end so that the last line is counted too.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '\n') {
            current = characterCount(text.substr(start, i - start));
            longest = std::max(longest, current);
            if (i < text.size()) ++lines;
            start = i + 1;
        }
    }
    if (text.empty()) return {0, 0};
    // "ab\nabcd" at size 10 is 4 * 10 * 0.5 = 20 wide and 2 * 10 * 1.2 = 24 high.
    return {double(longest) * font.pointSize * 0.5, double(lines) * font.pointSize * 1.2};
}
