#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/foundation/Codable.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"

// A file that one device offers another for download: where it is served, the file's name and
// its size in bytes. A hosting publishes one per file (see docs/resource-hosting.md); a download
// request names the ones to fetch.
class OVKResource final : public Codable<OVKResource> {
public:
    static constexpr std::string_view kClassName = "OVKResource";

    static constexpr std::string_view kURLKey = "url";
    static constexpr std::string_view kNameKey = "name";
    static constexpr std::string_view kSizeKey = "size";

    URL url;
    std::string name;
    std::int64_t size = 0;

    // {"url": the URL's absolute string, "name": string, "size": integer}: property-list kinds only.
    Value::Dictionary dictionaryValue() const;
    // nullptr unless the dictionary holds an absolute URL string, a name and a size of 0 or more.
    static std::shared_ptr<OVKResource> makeWithDictionary(const Value::Dictionary& dictionary);

    static const auto& codableFields()
    {
        static constexpr CodableFields fields{field("url", &OVKResource::url), field("name", &OVKResource::name),
                                              field("size", &OVKResource::size)};
        return fields;
    }
};
