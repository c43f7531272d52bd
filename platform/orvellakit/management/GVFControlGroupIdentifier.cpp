#include "platform/orvellakit/management/GVFControlGroupIdentifier.h"

#include <charconv>
#include <functional>

#include "platform/foundation/ClassRegistry.h"

namespace {

const ClassRegistration<GVFControlGroupIdentifier> registration;

constexpr std::string_view kOrganizationUUIDKey = "organizationUUID";
constexpr std::string_view kGroupIDKey = "groupID";

// Past the 16 bits a beacon's number is masked to.
constexpr std::uint32_t kManagedLMQGroupID = 0x10000;
constexpr std::uint32_t kAdHocLMQGroupID = 0x10001;

constexpr std::size_t kUUIDStringLength = 36;

// Plain decimal digits only, so that each number has exactly one spelling.
std::optional<std::uint32_t> parseGroupID(std::string_view text)
{
    if (text.empty() || (text.size() > 1 && text.front() == '0')) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    std::uint32_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

ErrorPtr decodingError(std::int64_t code, std::string_view key, std::string message)
{
    std::string description = std::string(GVFControlGroupIdentifier::kClassName) + "." + std::string(key) + ": " + message;
    return Error::make(std::string(kCodingErrorDomain), code,
                       {{std::string(kErrorLocalizedDescriptionKey), Value(std::move(description))},
                        {std::string(kCodingClassNameKey), Value(GVFControlGroupIdentifier::kClassName)},
                        {std::string(kCodingKeyPathKey), Value(key)}});
}

}  // namespace

std::shared_ptr<const GVFControlGroupIdentifier> GVFControlGroupIdentifier::make(const UUID& organizationUUID, std::uint32_t groupID)
{
    return std::shared_ptr<const GVFControlGroupIdentifier>(new GVFControlGroupIdentifier(organizationUUID, groupID));
}

std::shared_ptr<const GVFControlGroupIdentifier> GVFControlGroupIdentifier::fromString(std::string_view text)
{
    if (text.size() < kUUIDStringLength + 2 || text[kUUIDStringLength] != ':') return nullptr;
    auto organization = UUID::fromString(text.substr(0, kUUIDStringLength));
    auto groupID = parseGroupID(text.substr(kUUIDStringLength + 1));
    if (!organization || !groupID) return nullptr;
    return make(*organization, *groupID);
}

std::shared_ptr<const GVFControlGroupIdentifier> GVFControlGroupIdentifier::ovk_managedLMQGroupIdentifier()
{
    return make(ovk_zerosUUID(), kManagedLMQGroupID);
}

std::shared_ptr<const GVFControlGroupIdentifier> GVFControlGroupIdentifier::ovk_adHocLMQGroupIdentifier()
{
    return make(ovk_zerosUUID(), kAdHocLMQGroupID);
}

std::string GVFControlGroupIdentifier::stringValue() const
{
    return mOrganizationUUID.string() + ":" + std::to_string(mGroupID);
}

std::string GVFControlGroupIdentifier::description() const
{
    return "<" + std::string(kClassName) + ": " + stringValue() + ">";
}

bool GVFControlGroupIdentifier::isEqual(const Object& other) const
{
    auto that = dynamic_cast<const GVFControlGroupIdentifier*>(&other);
    return that && that->mOrganizationUUID == mOrganizationUUID && that->mGroupID == mGroupID;
}

std::size_t GVFControlGroupIdentifier::hash() const
{
    return std::hash<UUID>{}(mOrganizationUUID) * 1000003u ^ mGroupID;
}

Value::Dictionary GVFControlGroupIdentifier::encode() const
{
    return {{std::string(kOrganizationUUIDKey), Value(mOrganizationUUID.string())},
            {std::string(kGroupIDKey), Value(mGroupID)}};
}

bool GVFControlGroupIdentifier::decode(const Value::Dictionary& dictionary, ErrorPtr* error)
{
    auto organization = dictionary.find(kOrganizationUUIDKey);
    const std::string* organizationString = organization == dictionary.end() ? nullptr : organization->second.string();
    std::optional<UUID> organizationUUID = organizationString ? UUID::fromString(*organizationString) : std::nullopt;
    if (!organizationUUID) {
        setError(error, decodingError(kCodingErrorWrongKind, kOrganizationUUIDKey, "expected a UUID string"));
        return false;
    }
    auto group = dictionary.find(kGroupIDKey);
    std::optional<std::int64_t> groupID = group == dictionary.end() ? std::nullopt : group->second.integer();
    if (!groupID) {
        setError(error, decodingError(kCodingErrorWrongKind, kGroupIDKey, "expected integer"));
        return false;
    }
    if (!std::in_range<std::uint32_t>(*groupID)) {
        setError(error, decodingError(kCodingErrorOutOfRange, kGroupIDKey, "integer " + std::to_string(*groupID) + " is out of range"));
        return false;
    }
    mOrganizationUUID = *organizationUUID;
    mGroupID = static_cast<std::uint32_t>(*groupID);
    return true;
}
