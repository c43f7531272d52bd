#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// An absolute URL ("scheme:rest"), held by value. Parsing follows the generic syntax: a scheme
// (kept in lower case), then either an authority ("//", optional user info and "@", a host, an
// optional ":port") followed by a path, or a path alone; then an optional "?query" and
// "#fragment". Only printable ASCII outside the characters the syntax excludes (spaces, quotes,
// "<>\^`{|}") is accepted, and every "%" starts a two-digit escape: anything else is not a URL
// and does not parse, so the absolute string is always the text a peer or a file gave, unchanged
// apart from the scheme's case.
class URL {
public:
    // The empty URL: no scheme and an empty absolute string, what a field holds before it is
    // filled. Only fromString makes one that names something.
    URL() = default;
    static std::optional<URL> fromString(std::string_view text);
    bool isEmpty() const { return mAbsoluteString.empty(); }

    // The whole URL, as parsed.
    const std::string& absoluteString() const { return mAbsoluteString; }
    // Lower case ("https").
    std::string_view scheme() const { return part(mScheme); }
    // The host as written (a bracketed IPv6 literal keeps its brackets); empty when the URL has no
    // authority or an empty host.
    std::string_view host() const { return part(mHost); }
    std::optional<std::uint16_t> port() const { return mPort; }
    bool hasAuthority() const { return mHasAuthority; }
    std::string_view path() const { return part(mPath); }
    std::optional<std::string_view> query() const { return optionalPart(mQuery); }
    std::optional<std::string_view> fragment() const { return optionalPart(mFragment); }

    // `text` with each byte outside the unreserved characters and "/" escaped as "%XX", for a path.
    static std::string escapedPath(std::string_view text);
    // "file://" and the absolute path, each byte outside the unreserved characters and "/" escaped
    // as "%XX". None for a path that is not absolute or holds a NUL.
    static std::optional<URL> fileURLWithPath(const std::filesystem::path& path);
    // A "file" URL without a host (or with "localhost") and without query or fragment.
    bool isFileURL() const;
    // The file URL's path with its escapes decoded; none for another URL, or when the decoded
    // path holds a NUL or is not absolute.
    std::optional<std::filesystem::path> fileSystemPath() const;

    friend bool operator==(const URL& a, const URL& b) { return a.mAbsoluteString == b.mAbsoluteString; }
    friend auto operator<=>(const URL& a, const URL& b) { return a.mAbsoluteString <=> b.mAbsoluteString; }

private:
    struct Range {
        std::size_t begin = 0;
        std::size_t size = 0;
        bool present = false;
    };

    std::string_view part(const Range& range) const { return std::string_view(mAbsoluteString).substr(range.begin, range.size); }
    std::optional<std::string_view> optionalPart(const Range& range) const
    {
        if (!range.present) return std::nullopt;
        return part(range);
    }

    std::string mAbsoluteString;
    Range mScheme;
    Range mHost;
    Range mPath;
    Range mQuery;
    Range mFragment;
    std::optional<std::uint16_t> mPort;
    bool mHasAuthority = false;
};

template <>
struct std::hash<URL> {
    std::size_t operator()(const URL& url) const noexcept { return std::hash<std::string>{}(url.absoluteString()); }
};
