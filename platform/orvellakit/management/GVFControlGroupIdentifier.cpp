#include "platform/orvellakit/management/GVFControlGroupIdentifier.h"

#include <charconv>

#include "platform/foundation/ClassRegistry.h"

namespace {

const ClassRegistration<GVFControlGroupIdentifier> registration;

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

bool GVFControlGroupIdentifier::decode(const Value::Dictionary& dictionary, ErrorPtr* error)
{
    // Every field is required: an identifier with a defaulted half would name another class.
    bool complete = codableFields().all([&](const auto& field) {
        if (dictionary.contains(field.name)) return true;
        setError(error, codable::makeError(kClassName, field.name, {kCodingErrorWrongKind, {}, "expected a value, found none"}));
        return false;
    });
    return complete && Codable::decode(dictionary, error);
}
