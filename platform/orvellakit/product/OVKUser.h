#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Codable.h"

// A student or teacher as a class knows them: identifier, names and picture. Each field may be
// absent; a new user has none.
//
// The dictionary form uses one key set for every user dictionary: a profile user's, a student's
// information, a teacher entry and a stored user (see OVKConstants.h). It holds property-list
// kinds only, so that it can be written to a file.
class OVKUser final : public Codable<OVKUser> {
public:
    static constexpr std::string_view kClassName = "OVKUser";

    std::optional<std::string> userIdentifier;
    std::optional<std::string> displayName;
    std::optional<std::string> givenName;
    std::optional<std::string> familyName;
    std::optional<std::string> phoneticGivenName;
    std::optional<std::string> phoneticFamilyName;
    // Key of the picture in the daemon's picture store.
    std::optional<std::string> imageIdentifier;
    std::optional<std::string> imageURL;
    std::optional<Value::Data> userImageData;
    // Where the user's names come from; compared and passed through, never interpreted here.
    std::optional<Value> userSource;

    // A user from any user dictionary, or nullptr when the dictionary describes no user: none of
    // its entries is a user field of the expected kind. Sources may lack the identifier (student
    // information) or the display name (a student who gave only given and family names), so a
    // user is never refused for a missing field; callers that need one check it themselves.
    // Entries of another kind are ignored: a damaged name does not drop the rest of the user.
    static std::shared_ptr<OVKUser> makeWithDictionary(const Value::Dictionary& dictionary);

    // Every field that is present. A user source that is not a property-list value (an object, or
    // null anywhere inside) cannot be stored and is left out.
    Value::Dictionary dictionaryValue() const;

    std::shared_ptr<OVKUser> copy() const;

    // The user source of a user made from the device owner's contact card.
    static constexpr std::string_view kMeCardUserSource = "com.quillon.orvella.user-source.me-card";
    // A user made from the owner's card in the contact store (names, a display name of the given
    // and family names, the picture), or nullptr when the owner has no card.
    static std::shared_ptr<OVKUser> meCardUser();
    // Made from the owner's card: its user source says so.
    bool isMeCardUser() const;
    // Has a name to show a teacher: a display, given or family name that is not blank, which is
    // what the daemon asks of a student's information before it accepts an invitation.
    bool isValid() const;
    // A typed name without the blanks and line breaks around it; none when nothing else is left.
    static std::optional<std::string> trimmedName(std::string_view text);

    static const auto& codableFields()
    {
        static constexpr CodableFields fields{
            field("userIdentifier", &OVKUser::userIdentifier),
            field("displayName", &OVKUser::displayName),
            field("givenName", &OVKUser::givenName),
            field("familyName", &OVKUser::familyName),
            field("phoneticGivenName", &OVKUser::phoneticGivenName),
            field("phoneticFamilyName", &OVKUser::phoneticFamilyName),
            field("imageIdentifier", &OVKUser::imageIdentifier),
            field("imageURL", &OVKUser::imageURL),
            field("userImageData", &OVKUser::userImageData),
            field("userSource", &OVKUser::userSource)};
        return fields;
    }
};
