/*
 * Describes a bookmark tree and the request and result that carry it. Each class that has data
 * lists its members in codableFields as pairs of a string key and a member pointer, and the result
 * holds the top-level nodes, whose children hang below them.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Codable.h"

// The browser's bookmarks as a tree.

class OVKBookmark final : public Codable<OVKBookmark> {
public:
    static constexpr std::string_view kClassName = "OVKBookmark";

    std::string name;
    std::string urlString;
    // Set only for folders.
    std::optional<std::vector<std::shared_ptr<const OVKBookmark>>> childBookmarks;

    static const auto& codableFields()
    {
        // The keys are spelled out apart from the member names, so a new member stays out of this
        // table until it is added here.
        static constexpr CodableFields fields{field("name", &OVKBookmark::name), field("urlString", &OVKBookmark::urlString),
                                              field("childBookmarks", &OVKBookmark::childBookmarks)};
        return fields;
    }
};

// Has no data, so it declares no codableFields.
class OVKFetchNavoraBookmarksRequest final : public Codable<OVKFetchNavoraBookmarksRequest> {
public:
    static constexpr std::string_view kClassName = "OVKFetchNavoraBookmarksRequest";
};

class OVKFetchNavoraBookmarksResultObject final : public Codable<OVKFetchNavoraBookmarksResultObject> {
public:
    static constexpr std::string_view kClassName = "OVKFetchNavoraBookmarksResultObject";

    std::vector<std::shared_ptr<const OVKBookmark>> bookmarks;

    static const auto& codableFields()
    {
        static constexpr CodableFields fields{field("bookmarks", &OVKFetchNavoraBookmarksResultObject::bookmarks)};
        return fields;
    }
};
