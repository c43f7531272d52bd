/*
 * Registers OVKResource and converts it to and from a plain dictionary, both directions sharing
 * the same three key constants.
 */
#include "platform/orvellakit/product/OVKResource.h"

#include "platform/foundation/ClassRegistry.h"

namespace {

const ClassRegistration<OVKResource> resourceRegistration;

}  // namespace

Value::Dictionary OVKResource::dictionaryValue() const
{
    return {{std::string(kURLKey), Value(url.absoluteString())}, {std::string(kNameKey), Value(name)}, {std::string(kSizeKey), Value(size)}};
}

std::shared_ptr<OVKResource> OVKResource::makeWithDictionary(const Value::Dictionary& dictionary)
{
    // Answers a pointer into the caller's dictionary, or null for a missing key, so nothing is
    // copied until the checks pass.
    const auto entry = [&](std::string_view key) -> const Value* {
        auto it = dictionary.find(key);
        return it == dictionary.end() ? nullptr : &it->second;
    };
    const Value* url = entry(kURLKey);
    const Value* name = entry(kNameKey);
    const Value* size = entry(kSizeKey);
    // Presence is tested before kind, and kind before value: a size of 0 passes, while -1 or a
    // string "12" gives nullptr.
    if (!url || !url->string() || !name || !name->string() || !size || !size->integer() || *size->integer() < 0) return nullptr;
    std::optional<URL> parsed = URL::fromString(*url->string());
    if (!parsed) return nullptr;
    auto resource = std::make_shared<OVKResource>();
    resource->url = std::move(*parsed);
    resource->name = *name->string();
    resource->size = *size->integer();
    return resource;
}
