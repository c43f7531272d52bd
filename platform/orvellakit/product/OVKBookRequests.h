#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Codable.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"

// The student's books and their chapters.

// One item of the device's book library, as the book lister hands it to OVKFetchBooksOperation.
class OVKSWBookItem final : public Codable<OVKSWBookItem> {
public:
    static constexpr std::string_view kClassName = "OVKSWBookItem";

    std::string title;
    std::string author;
    std::string path;
    std::string storeIdentifier;
    std::string identifier;
    std::string legacyUniqueIdentifier;
    // 0, 1 or 2; 3 for every other kind of item.
    std::int64_t type = 0;

    static const auto& codableFields()
    {
        static constexpr CodableFields fields{field("title", &OVKSWBookItem::title),
                                              field("author", &OVKSWBookItem::author),
                                              field("path", &OVKSWBookItem::path),
                                              field("storeIdentifier", &OVKSWBookItem::storeIdentifier),
                                              field("identifier", &OVKSWBookItem::identifier),
                                              field("legacyUniqueIdentifier", &OVKSWBookItem::legacyUniqueIdentifier),
                                              field("type", &OVKSWBookItem::type)};
        return fields;
    }
};

// A book as the product reports it: the library item's description and where it is read on the web.
class OVKBook final : public Codable<OVKBook> {
public:
    static constexpr std::string_view kClassName = "OVKBook";

    std::string title;
    std::string author;
    // What a chapters request names the book by.
    std::string path;
    std::string identifier;
    std::string storeIdentifier;
    std::string legacyUniqueIdentifier;
    std::int64_t type = 0;
    URL webURL;
    // PNG; only when images were asked for and the book has a cover.
    std::optional<Value::Data> coverImageData;

    static const auto& codableFields()
    {
        static constexpr CodableFields fields{field("title", &OVKBook::title),
                                              field("author", &OVKBook::author),
                                              field("path", &OVKBook::path),
                                              field("identifier", &OVKBook::identifier),
                                              field("storeIdentifier", &OVKBook::storeIdentifier),
                                              field("legacyUniqueIdentifier", &OVKBook::legacyUniqueIdentifier),
                                              field("type", &OVKBook::type),
                                              field("webURL", &OVKBook::webURL),
                                              field("coverImageData", &OVKBook::coverImageData)};
        return fields;
    }
};

class OVKChapter final : public Codable<OVKChapter> {
public:
    static constexpr std::string_view kClassName = "OVKChapter";

    std::string title;
    URL webURL;
    std::vector<std::shared_ptr<const OVKChapter>> subchapters;

    static const auto& codableFields()
    {
        static constexpr CodableFields fields{field("title", &OVKChapter::title), field("webURL", &OVKChapter::webURL),
                                              field("subchapters", &OVKChapter::subchapters)};
        return fields;
    }
};

class OVKFetchBooksRequest final : public Codable<OVKFetchBooksRequest> {
public:
    static constexpr std::string_view kClassName = "OVKFetchBooksRequest";

    bool includeImages = false;

    static const auto& codableFields()
    {
        static constexpr CodableFields fields{field("includeImages", &OVKFetchBooksRequest::includeImages)};
        return fields;
    }
};

class OVKFetchBooksResultObject final : public Codable<OVKFetchBooksResultObject> {
public:
    static constexpr std::string_view kClassName = "OVKFetchBooksResultObject";

    std::vector<std::shared_ptr<const OVKBook>> books;

    static const auto& codableFields()
    {
        static constexpr CodableFields fields{field("books", &OVKFetchBooksResultObject::books)};
        return fields;
    }
};

class OVKFetchChaptersRequest final : public Codable<OVKFetchChaptersRequest> {
public:
    static constexpr std::string_view kClassName = "OVKFetchChaptersRequest";

    // All three required and not empty.
    std::string path;
    std::string identifierType;
    std::string identifier;

    static const auto& codableFields()
    {
        static constexpr CodableFields fields{field("path", &OVKFetchChaptersRequest::path),
                                              field("identifierType", &OVKFetchChaptersRequest::identifierType),
                                              field("identifier", &OVKFetchChaptersRequest::identifier)};
        return fields;
    }
};

class OVKFetchChaptersResultObject final : public Codable<OVKFetchChaptersResultObject> {
public:
    static constexpr std::string_view kClassName = "OVKFetchChaptersResultObject";

    std::vector<std::shared_ptr<const OVKChapter>> chapters;

    static const auto& codableFields()
    {
        static constexpr CodableFields fields{field("chapters", &OVKFetchChaptersResultObject::chapters)};
        return fields;
    }
};
