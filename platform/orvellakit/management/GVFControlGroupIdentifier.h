#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Codable.h"
#include "platform/foundation/UUID.h"

// A class (a control group): the organization that runs it and the group number its beacon
// carries. Immutable once made.
//
// String form: the organization UUID in upper case, ":" and the group number in decimal, e.g.
// "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0FF:12". It is persisted, used as a file-name component and
// as a configuration UUID, so it never holds "/" and reads back to the same identifier; a
// canonical string reads back to the same string.
//
// Coded as {"organizationUUID": its string form, "groupID": integer}.
class GVFControlGroupIdentifier final : public Codable<GVFControlGroupIdentifier> {
public:
    static constexpr std::string_view kClassName = "GVFControlGroupIdentifier";

    // The empty instance the class registry makes for decoding: the zero UUID and group 0.
    GVFControlGroupIdentifier() = default;

    // Every organization and number is representable, so this answers nullptr for none today;
    // callers skip a class whose identifier cannot be made all the same.
    static std::shared_ptr<const GVFControlGroupIdentifier> make(const UUID& organizationUUID, std::uint32_t groupID);
    // Strictly "<36-character UUID, either case>:<decimal number>": no sign, no leading zeros
    // (except "0" itself), no spaces, at most 4294967295. nullptr for anything else.
    static std::shared_ptr<const GVFControlGroupIdentifier> fromString(std::string_view text);

    // The two built-in local classes: the zero organization with two numbers past 16 bits, which
    // no real class (its beacon number masked to 16 bits) can have.
    static std::shared_ptr<const GVFControlGroupIdentifier> ovk_managedLMQGroupIdentifier();
    static std::shared_ptr<const GVFControlGroupIdentifier> ovk_adHocLMQGroupIdentifier();

    const UUID& organizationUUID() const { return mOrganizationUUID; }
    std::uint32_t groupID() const { return mGroupID; }
    std::string stringValue() const;

    // "<GVFControlGroupIdentifier: <string form>>"
    std::string description() const override;
    // Both keys are required.
    bool decode(const Value::Dictionary& dictionary, ErrorPtr* error) override;

    static const auto& codableFields()
    {
        static constexpr CodableFields fields{field("organizationUUID", &GVFControlGroupIdentifier::mOrganizationUUID),
                                              field("groupID", &GVFControlGroupIdentifier::mGroupID)};
        return fields;
    }

private:
    GVFControlGroupIdentifier(const UUID& organizationUUID, std::uint32_t groupID)
        : mOrganizationUUID(organizationUUID), mGroupID(groupID)
    {
    }

    UUID mOrganizationUUID;
    std::uint32_t mGroupID = 0;
};

// The all-zero UUID: the organization of the built-in classes, never a real organization.
inline UUID ovk_zerosUUID()
{
    return UUID();
}
