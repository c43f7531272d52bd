/*
 * Answers look-ups with the key itself and fills placeholders in a single left-to-right pass, with
 * a helper that measures what follows each percent sign.
 */
#include "platform/orvellakit/product/OVKStrings.h"

#include <array>

std::string OVKLocalizedString(std::string_view key, std::string_view)
{
    return std::string(key);
}

namespace {

// The length of the placeholder at the start of `text` (which starts after a "%"), or 0 when
// there is none.
std::size_t placeholderLength(std::string_view text)
{
    if (text.starts_with('@')) return 1;
    for (std::string_view modifier : std::array<std::string_view, 4>{"ll", "l", "z", ""}) {
        if (!text.starts_with(modifier)) continue;
        std::string_view rest = text.substr(modifier.size());
        // "lld" passes with the modifier "ll" and gives 3; "5d" fails with every modifier and
        // gives 0, so a width makes no placeholder.
        if (!rest.empty() && (rest.front() == 'd' || rest.front() == 'i' || rest.front() == 'u')) return modifier.size() + 1;
    }
    return 0;
}

}  // namespace

std::string OVKFormat(std::string_view format, std::initializer_list<std::string_view> arguments)
{
    std::string text;
    text.reserve(format.size());
    auto next = arguments.begin();
    while (!format.empty()) {
        std::size_t percent = format.find('%');
        text += format.substr(0, percent);
        if (percent == std::string_view::npos) break;
        format.remove_prefix(percent + 1);
        if (format.starts_with('%')) {
            text += '%';
            format.remove_prefix(1);
            continue;
        }
        std::size_t length = placeholderLength(format);
        if (length && next != arguments.end()) {
            // Goes straight to the result and is not scanned again, so an argument that holds "%@"
            // keeps it.
            text += *next++;
        } else {
            text += '%';
            // Adds nothing when the length is 0; with the arguments used up, "%ld" comes out
            // whole.
            text += format.substr(0, length);
        }
        format.remove_prefix(length);
    }
    return text;
}
