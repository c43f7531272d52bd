/*
 * Parses a URL once into a single owned string plus offset and length ranges for its parts, and
 * converts between absolute file paths and file URLs. fromString checks every character and escape
 * first, then cuts the string from the left: scheme, fragment and query, authority, and what
 * remains as the path. fileURLWithPath escapes a path and goes through that same parser, and
 * fileSystemPath undoes the escaping, relying on the checks already made.
 */
#include "platform/foundation/URL.h"

#include <algorithm>
#include <string_view>

namespace {

bool isAlpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isHexDigit(char c)
{
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Printable ASCII that the generic syntax allows somewhere in a URL.
bool isURLCharacter(char c)
{
    if (c <= ' ' || c >= 0x7F) return false;
    constexpr std::string_view excluded = "\"<>\\^`{|}";
    return excluded.find(c) == std::string_view::npos;
}

}  // namespace

std::optional<URL> URL::fromString(std::string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!isURLCharacter(text[i])) return std::nullopt;
        // An escape needs two hex digits after the percent sign, so "a%2" is refused: i is 1 and i
        // + 2 reaches the size, 3.
        if (text[i] == '%' && (i + 2 >= text.size() || !isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2]))) return std::nullopt;
    }

    URL url;
    url.mAbsoluteString.assign(text);
    std::string& s = url.mAbsoluteString;

    // scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) ":"
    std::size_t colon = s.find(':');
    if (colon == std::string::npos || colon == 0 || !isAlpha(s[0])) return std::nullopt;
    for (std::size_t i = 0; i < colon; ++i) {
        char c = s[i];
        if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
        // Lowercasing in place keeps the length, so offsets into s stay valid and scheme() can be
        // compared with "file" directly.
        if (c >= 'A' && c <= 'Z') s[i] = static_cast<char>(c - 'A' + 'a');
    }
    url.mScheme = {0, colon, true};

    std::size_t position = colon + 1;
    // The fragment and the query end the parts before them wherever they start.
    const std::size_t hash = s.find('#', position);
    // npos is the largest value, so min picks whichever mark comes first. In "a:b#c?d" that is the
    // hash, and the question mark stays part of the fragment.
    const std::size_t hierarchyEnd = std::min(s.find('?', position), hash);
    if (hash != std::string::npos) url.mFragment = {hash + 1, s.size() - hash - 1, true};
    if (hierarchyEnd != std::string::npos && hierarchyEnd != hash) {
        const std::size_t queryEnd = hash == std::string::npos ? s.size() : hash;
        url.mQuery = {hierarchyEnd + 1, queryEnd - hierarchyEnd - 1, true};
    }
    const std::size_t pathLimit = hierarchyEnd == std::string::npos ? s.size() : hierarchyEnd;

    if (s.compare(position, 2, "//") == 0 && position + 2 <= pathLimit) {
        url.mHasAuthority = true;
        position += 2;
        std::size_t authorityEnd = s.find('/', position);
        if (authorityEnd == std::string::npos || authorityEnd > pathLimit) authorityEnd = pathLimit;
        std::string_view authority = std::string_view(s).substr(position, authorityEnd - position);
        std::size_t hostBegin = position;
        // The last @ ends the user information, which gets no range of its own and stays only in
        // the absolute string.
        if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
            hostBegin = position + at + 1;
            authority.remove_prefix(at + 1);
        }
        std::size_t hostSize = authority.size();
        // Colons inside brackets are not port separators. For "[::1]:80" close is 4, so the host
        // is the five characters "[::1]", brackets included, and rest is ":80".
        if (!authority.empty() && authority.front() == '[') {
            const std::size_t close = authority.find(']');
            if (close == std::string_view::npos) return std::nullopt;
            for (char c : authority.substr(1, close - 1))
                if (!isHexDigit(c) && c != ':' && c != '.') return std::nullopt;
            hostSize = close + 1;
        } else if (std::size_t portColon = authority.find(':'); portColon != std::string_view::npos) {
            hostSize = portColon;
        }
        std::string_view rest = authority.substr(hostSize);
        if (!rest.empty()) {
            if (rest.front() != ':') return std::nullopt;
            rest.remove_prefix(1);
            // A colon with no digits after it is accepted and leaves the port unset.
            if (!rest.empty()) {
                std::uint32_t port = 0;
                for (char c : rest) {
                    if (!isDigit(c)) return std::nullopt;
                    port = port * 10 + static_cast<std::uint32_t>(c - '0');
                    // Checking after each digit also prevents overflow: port is at most 65535
                    // before the next multiplication, which fits in 32 bits.
                    if (port > 65535) return std::nullopt;
                }
                url.mPort = static_cast<std::uint16_t>(port);
            }
        }
        if (authority.empty() || authority.front() != '[')
            for (char c : authority.substr(0, hostSize))
                if (c == '[' || c == ']') return std::nullopt;
        url.mHost = {hostBegin, hostSize, true};
        position = authorityEnd;
    }
    url.mPath = {position, pathLimit - position, true};
    return url;
}

std::string URL::escapedPath(std::string_view text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        // The unsigned byte keeps both table indexes within 0 to 15 for non-ASCII text. A space
        // becomes "%20", and a literal percent sign "%25", so decoding restores it.
        const auto byte = static_cast<unsigned char>(c);
        if (isAlpha(c) || isDigit(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
            escaped += c;
        } else {
            escaped += '%';
            escaped += kHex[byte >> 4];
            escaped += kHex[byte & 0x0F];
        }
    }
    return escaped;
}

std::optional<URL> URL::fileURLWithPath(const std::filesystem::path& path)
{
    const std::string& native = path.native();
    if (native.empty() || native.front() != '/' || native.find('\0') != std::string::npos) return std::nullopt;
    return fromString("file://" + escapedPath(native));
}

bool URL::isFileURL() const
{
    return scheme() == "file" && (host().empty() || host() == "localhost") && !port() && !mQuery.present && !mFragment.present;
}

std::optional<std::filesystem::path> URL::fileSystemPath() const
{
    if (!isFileURL()) return std::nullopt;
    const std::string_view encoded = path();
    std::string decoded;
    decoded.reserve(encoded.size());
    // Setting bit 0x20 folds upper case to lower, so 'F' and 'f' both give 15. Only valid for hex
    // digits, which fromString has ensured; "%2F" gives 2 * 16 + 15 = 47, a slash.
    const auto value = [](char c) { return isDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10; };
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        if (encoded[i] == '%' && i + 2 < encoded.size()) {
            decoded += static_cast<char>(value(encoded[i + 1]) * 16 + value(encoded[i + 2]));
            i += 2;
        } else {
            decoded += encoded[i];
        }
    }
    // Tested after decoding, because "%00" turns into a null character only then.
    if (decoded.empty() || decoded.front() != '/' || decoded.find('\0') != std::string::npos) return std::nullopt;
    return std::filesystem::path(decoded);
}
