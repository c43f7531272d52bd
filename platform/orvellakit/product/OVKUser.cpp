/*
 * Converts users to and from dictionaries, copies them, builds one from the owner's contact card
 * and checks names. Reading and writing a dictionary walk the same table of string fields, while
 * the picture data and the user source are handled apart because they are not strings. The user
 * source passes one storability check in both directions. Copying goes by the codable field list
 * instead, so a new field has to be entered there as well as in the dictionary code.
 */
#include "platform/orvellakit/product/OVKUser.h"

#include <array>
#include <utility>
#include <vector>

#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/PropertyList.h"
#include "platform/orvellakit/product/OVKConstants.h"
#include "platform/services/ContactStore.h"

namespace {

const ClassRegistration<OVKUser> registration;

using StringField = std::optional<std::string> OVKUser::*;

// Pairs each dictionary key with the member it fills, so a string field added here is both read
// and written.
const std::array<std::pair<std::string_view, StringField>, 8> kStringFields{{
    {kOVKAdHocConfigurationStudentIdentifierKey, &OVKUser::userIdentifier},
    {kOVKAdHocConfigurationStudentDisplayNameKey, &OVKUser::displayName},
    {kOVKAdHocConfigurationStudentGivenNameKey, &OVKUser::givenName},
    {kOVKAdHocConfigurationStudentFamilyNameKey, &OVKUser::familyName},
    {kOVKAdHocConfigurationStudentPhoneticGivenNameKey, &OVKUser::phoneticGivenName},
    {kOVKAdHocConfigurationStudentPhoneticFamilyNameKey, &OVKUser::phoneticFamilyName},
    {kOVKAdHocConfigurationStudentImageIdentifierKey, &OVKUser::imageIdentifier},
    {kOVKAdHocConfigurationStudentImageURLKey, &OVKUser::imageURL},
}};

// The user source is the product's own; no other dictionary carries it.
constexpr std::string_view kUserSourceKey = "userSource";

// The user dictionary sits a few levels deep in the files that hold it; this leaves the property
// list's own nesting limit room for them.
constexpr std::size_t kMaximumUserSourceDepth = PropertyList::kMaximumDepth / 2;

// Walks the value with its own stack instead of recursion, so deep nesting cannot exhaust the call
// stack. The pointers stay valid because the tree is not changed meanwhile.
bool isStorable(const Value& root)
{
    std::vector<std::pair<const Value*, std::size_t>> pending{{&root, 1}};
    while (!pending.empty()) {
        auto [value, depth] = pending.back();
        pending.pop_back();
        // The root has depth 1 and an element of a top-level array depth 2. The depth is tested
        // before children are queued, so the walk goes at most one level past the limit.
        if (depth > kMaximumUserSourceDepth || value->isNull() || value->isObject()) return false;
        if (const Value::Array* array = value->array())
            for (const Value& element : *array) pending.emplace_back(&element, depth + 1);
        if (const Value::Dictionary* dictionary = value->dictionary())
            for (const auto& [key, element] : *dictionary) pending.emplace_back(&element, depth + 1);
    }
    return true;
}

}  // namespace

std::shared_ptr<OVKUser> OVKUser::makeWithDictionary(const Value::Dictionary& dictionary)
{
    auto user = std::make_shared<OVKUser>();
    bool describesUser = false;
    for (const auto& [key, member] : kStringFields) {
        auto it = dictionary.find(key);
        // A missing key and a value that is not a string both end as a null pointer and leave the
        // field absent. An empty string is still a string: it is kept and counts as describing a
        // user.
        if (const std::string* text = it == dictionary.end() ? nullptr : it->second.string()) {
            user.get()->*member = *text;
            describesUser = true;
        }
    }
    if (auto it = dictionary.find(kOVKAdHocConfigurationStudentImageDataKey); it != dictionary.end() && it->second.isData()) {
        user->userImageData = *it->second.data();
        describesUser = true;
    }
    // An unstorable source is dropped like an entry of the wrong kind; if nothing else was
    // recognised, the result is nullptr.
    if (auto it = dictionary.find(kUserSourceKey); it != dictionary.end() && isStorable(it->second)) {
        user->userSource = it->second;
        describesUser = true;
    }
    return describesUser ? user : nullptr;
}

Value::Dictionary OVKUser::dictionaryValue() const
{
    Value::Dictionary dictionary;
    for (const auto& [key, member] : kStringFields)
        if (const auto& text = this->*member) dictionary.emplace(key, Value(*text));
    if (userImageData) dictionary.emplace(kOVKAdHocConfigurationStudentImageDataKey, Value(*userImageData));
    // Checked again because the field is public and may have been set without passing through
    // makeWithDictionary.
    if (userSource && isStorable(*userSource)) dictionary.emplace(kUserSourceKey, *userSource);
    return dictionary;
}

std::shared_ptr<OVKUser> OVKUser::copy() const
{
    auto copy = std::make_shared<OVKUser>();
    // Copies each listed field, absent ones included; a field missing from codableFields() would
    // stay absent in the copy.
    codableFields().forEach([&](const auto& field) { copy.get()->*field.member = this->*field.member; });
    return copy;
}

std::shared_ptr<OVKUser> OVKUser::meCardUser()
{
    const auto store = ContactStore::shared();
    const auto card = store ? store->meContact() : std::nullopt;
    if (!card) return nullptr;
    auto user = std::make_shared<OVKUser>();
    // The card marks a missing name with an empty string, a user with an absent field; without
    // this, dictionaryValue() would write empty names.
    const auto nonEmpty = [](const std::string& text) { return text.empty() ? std::nullopt : std::optional<std::string>(text); };
    user->givenName = nonEmpty(card->givenName);
    user->familyName = nonEmpty(card->familyName);
    user->phoneticGivenName = nonEmpty(card->phoneticGivenName);
    user->phoneticFamilyName = nonEmpty(card->phoneticFamilyName);
    std::string display = card->givenName;
    // "Ana" and "Silva" give "Ana Silva"; without a given name the result is "Silva", with no
    // leading space.
    if (!card->familyName.empty()) display += (display.empty() ? "" : " ") + card->familyName;
    user->displayName = nonEmpty(display);
    user->userImageData = card->imageData;
    // This mark is what isMeCardUser() compares with. The user identifier is left absent.
    user->userSource = Value(kMeCardUserSource);
    return user;
}

bool OVKUser::isMeCardUser() const { return userSource && *userSource == Value(kMeCardUserSource); }

std::optional<std::string> OVKUser::trimmedName(std::string_view text)
{
    constexpr std::string_view blanks = " \t\r\n";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return std::nullopt;
    // A character that is not blank exists here, so the second search succeeds too. For " Ana "
    // the positions are 1 and 3, giving length 3; blanks inside the name stay.
    return std::string(text.substr(first, text.find_last_not_of(blanks) - first + 1));
}

bool OVKUser::isValid() const
{
    // Phonetic names do not count, so a user that makeWithDictionary accepted for its identifier
    // alone is not valid.
    const auto named = [](const std::optional<std::string>& name) { return name && trimmedName(*name); };
    return named(displayName) || named(givenName) || named(familyName);
}
