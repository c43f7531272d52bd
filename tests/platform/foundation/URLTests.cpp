#include "platform/foundation/URL.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/foundation/Codable.h"

TEST(URLTests, PartsOfWellFormedURLs)
{
    struct Case {
        const char* text;
        const char* absolute;
        const char* scheme;
        const char* host;
        std::optional<std::uint16_t> port;
        const char* path;
        std::optional<std::string> query;
        std::optional<std::string> fragment;
    };
    const Case cases[] = {
        {"https://school.invalid/pictures/s1.png", "https://school.invalid/pictures/s1.png", "https", "school.invalid", std::nullopt,
         "/pictures/s1.png", std::nullopt, std::nullopt},
        {"HTTPS://Host.Invalid:8443/a?b=c#d", "https://Host.Invalid:8443/a?b=c#d", "https", "Host.Invalid", 8443, "/a", "b=c", "d"},
        {"https://user:secret@host.invalid", "https://user:secret@host.invalid", "https", "host.invalid", std::nullopt, "",
         std::nullopt, std::nullopt},
        {"https://[::1]:443/", "https://[::1]:443/", "https", "[::1]", 443, "/", std::nullopt, std::nullopt},
        {"https://host.invalid?only", "https://host.invalid?only", "https", "host.invalid", std::nullopt, "", "only", std::nullopt},
        {"https://host.invalid#frag?not-query", "https://host.invalid#frag?not-query", "https", "host.invalid", std::nullopt, "",
         std::nullopt, "frag?not-query"},
        {"file:///etc/passwd", "file:///etc/passwd", "file", "", std::nullopt, "/etc/passwd", std::nullopt, std::nullopt},
        {"mailto:someone@school.invalid", "mailto:someone@school.invalid", "mailto", "", std::nullopt, "someone@school.invalid",
         std::nullopt, std::nullopt},
        {"https://host.invalid/a%20b", "https://host.invalid/a%20b", "https", "host.invalid", std::nullopt, "/a%20b", std::nullopt,
         std::nullopt},
        {"https://host.invalid:/p", "https://host.invalid:/p", "https", "host.invalid", std::nullopt, "/p", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::optional<URL> url = URL::fromString(c.text);
        ASSERT_TRUE(url);
        EXPECT_EQ(url->absoluteString(), c.absolute);
        EXPECT_EQ(url->scheme(), c.scheme);
        EXPECT_EQ(url->host(), c.host);
        EXPECT_EQ(url->port(), c.port);
        EXPECT_EQ(url->path(), c.path);
        EXPECT_EQ(url->query() ? std::optional<std::string>(std::string(*url->query())) : std::nullopt, c.query);
        EXPECT_EQ(url->fragment() ? std::optional<std::string>(std::string(*url->fragment())) : std::nullopt, c.fragment);
    }
}

TEST(URLTests, TextsThatAreNotURLsAreRefused)
{
    for (const char* text : {"", "no-scheme", "/relative/path", "1https://host/", "ht tp://host/", "https://host/a b",
                             "https://host/\x01", "https://host/\xC3\xA9", "https://host/%2", "https://host/%zz",
                             "https://host:99999/", "https://host:12a/", "https://[::1/", "https://[::g]/", "https://ho[st/",
                             "https://host/<script>", "https://host/\"quoted\"", ":nothing"}) {
        EXPECT_FALSE(URL::fromString(text)) << text;
    }
}

namespace {

struct Holder final : Codable<Holder> {
    static constexpr std::string_view kClassName = "Holder";
    std::optional<URL> link;
    static const auto& codableFields()
    {
        static constexpr CodableFields fields{field("link", &Holder::link)};
        return fields;
    }
};
}  // namespace

TEST(URLTests, TravelsAsItsStringAndAnotherStringDoesNotDecode)
{
    Holder holder;
    holder.link = URL::fromString("https://host.invalid/x");
    Value::Dictionary encoded = holder.encode();
    EXPECT_EQ(encoded.at("link"), Value("https://host.invalid/x"));

    Holder decoded;
    ASSERT_TRUE(decoded.decode(encoded, nullptr));
    EXPECT_TRUE(decoded.isEqual(holder));

    ErrorPtr error;
    EXPECT_FALSE(decoded.decode({{"link", Value("not a url")}}, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), kCodingErrorDomain);
    EXPECT_FALSE(decoded.decode({{"link", Value(std::int64_t{3})}}, nullptr));
}
