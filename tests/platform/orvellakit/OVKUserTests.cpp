/*
 * Checks how a user object turns into a dictionary and back, and how it is copied, compared and
 * coded. Most tests start from one filled-in user, send it through a conversion and compare the
 * outcome with isEqual, so equality has to notice a change in a single field for the other checks
 * to mean anything; the copy test covers that. The remaining tests feed in hand-made dictionaries
 * with two families of keys, missing entries or values of the wrong kind.
 */
#include "platform/orvellakit/product/OVKUser.h"

#include <gtest/gtest.h>

#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/PropertyList.h"
#include "platform/orvellakit/product/OVKConstants.h"

namespace {

// Builds a new user on each call, so a test may change its own freely. Other tests lean on the
// values here: the four image bytes appear as "<data: 4 bytes>" in the description, and the user
// source must be storable, since the test of unstorable sources expects exactly one entry fewer
// than this user's dictionary has.
std::shared_ptr<OVKUser> fullUser()
{
    auto user = std::make_shared<OVKUser>();
    user->userIdentifier = "student-1";
    user->displayName = "Ana Lima";
    user->givenName = "Ana";
    user->familyName = "Lima";
    user->phoneticGivenName = "AH-nah";
    user->phoneticFamilyName = "LEE-mah";
    user->imageIdentifier = "6B0C1A1E-3F0D-4C39-9E8B-0F6B2E6C1D2A";
    user->imageURL = "https://school.example/ana.png";
    user->userImageData = Value::Data{0x89, 'P', 'N', 'G'};
    user->userSource = Value(Value::Dictionary{{"kind", Value("card")}, {"revision", Value(3)}});
    return user;
}

TEST(OVKUserTests, DictionaryFormRoundTripsAndIsAPropertyList)
{
    auto user = fullUser();
    Value::Dictionary dictionary = user->dictionaryValue();
    // The result is null when no field could be read, hence the ASSERT before it is dereferenced.
    auto again = OVKUser::makeWithDictionary(dictionary);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->isEqual(*user)) << again->description();
    EXPECT_EQ(again->hash(), user->hash());
    // Users are stored inside records' files.
    EXPECT_TRUE(PropertyList::writeBinary(Value(dictionary)));

    // Only what is present is written.
    auto named = std::make_shared<OVKUser>();
    named->givenName = "Bo";
    // Comparing the whole dictionary, not just one key, proves that absent fields leave no entry
    // behind, not even a null one.
    EXPECT_EQ(named->dictionaryValue(), (Value::Dictionary{{std::string(kPWEDUUserGivenNameKey), Value("Bo")}}));
}

TEST(OVKUserTests, ProfileAndAdHocDictionariesGiveTheSameUser)
{
    Value::Dictionary profile{
        {std::string(kPWEDUUserIdentifierKey), Value("teacher-7")},
        {std::string(kPWEDUUserNameKey), Value("Ms. Okafor")},
        {std::string(kPWEDUUserGivenNameKey), Value("Ada")},
        {std::string(kPWEDUUserFamilyNameKey), Value("Okafor")},
        {std::string(kPWEDUUserPhoneticGivenNameKey), Value("AY-dah")},
        {std::string(kPWEDUUserPhoneticFamilyNameKey), Value("oh-KAH-for")},
        {std::string(kPWEDUUserImageURLKey), Value("https://school.example/okafor.png")},
        // Profile-only keys are not user fields.
        {std::string(kPWEDUUserQuillonIDKey), Value("ada@school.example")},
    };
    // The same seven values as in the profile, under the other family of keys. A value changed
    // here must change there too, or the equality below fails. The profile's eighth entry has no
    // counterpart, so equality also shows that it was ignored.
    Value::Dictionary adHoc{
        {std::string(kOVKAdHocConfigurationStudentIdentifierKey), Value("teacher-7")},
        {std::string(kOVKAdHocConfigurationStudentDisplayNameKey), Value("Ms. Okafor")},
        {std::string(kOVKAdHocConfigurationStudentGivenNameKey), Value("Ada")},
        {std::string(kOVKAdHocConfigurationStudentFamilyNameKey), Value("Okafor")},
        {std::string(kOVKAdHocConfigurationStudentPhoneticGivenNameKey), Value("AY-dah")},
        {std::string(kOVKAdHocConfigurationStudentPhoneticFamilyNameKey), Value("oh-KAH-for")},
        {std::string(kOVKAdHocConfigurationStudentImageURLKey), Value("https://school.example/okafor.png")},
    };
    auto fromProfile = OVKUser::makeWithDictionary(profile);
    auto fromAdHoc = OVKUser::makeWithDictionary(adHoc);
    ASSERT_TRUE(fromProfile);
    ASSERT_TRUE(fromAdHoc);
    EXPECT_TRUE(fromProfile->isEqual(*fromAdHoc));
    EXPECT_EQ(fromProfile->userIdentifier, "teacher-7");
    EXPECT_EQ(fromProfile->displayName, "Ms. Okafor");
    EXPECT_EQ(fromProfile->imageURL, "https://school.example/okafor.png");
    // The stored form reads with either family's keys.
    EXPECT_EQ(fromProfile->dictionaryValue().at(std::string(kOVKAdHocConfigurationStudentDisplayNameKey)), Value("Ms. Okafor"));
}

TEST(OVKUserTests, DictionariesThatDescribeNoUserGiveNone)
{
    const Value::Dictionary noUser[] = {
        {},
        {{"unrelated", Value("x")}, {std::string(kPWEDUUserQuillonIDKey), Value("a@b")}},
        // Every user key present, none of the expected kind.
        {{std::string(kPWEDUUserIdentifierKey), Value(7)},
         {std::string(kPWEDUUserNameKey), Value()},
         {std::string(kOVKAdHocConfigurationStudentImageDataKey), Value("not data")},
         {"userSource", Value()}},
    };
    // A failure prints the dictionary, which tells the three cases apart.
    for (const auto& dictionary : noUser) EXPECT_FALSE(OVKUser::makeWithDictionary(dictionary)) << Value(dictionary).description();

    // An empty user's form is empty, so it reads back as no user.
    EXPECT_TRUE(std::make_shared<OVKUser>()->dictionaryValue().empty());
    // One field of the right kind is a user, whichever field it is.
    EXPECT_TRUE(OVKUser::makeWithDictionary({{std::string(kOVKAdHocConfigurationStudentImageIdentifierKey), Value("pic")}}));
}

TEST(OVKUserTests, EntriesOfAnotherKindAreIgnored)
{
    // Wrong kinds are dropped entry by entry and do not spoil the rest: the identifier and given
    // name survive next to an array, a boolean and a string where other kinds are expected. The
    // user source is an array, but the null inside it is enough for the whole source to be
    // dropped, not just that element.
    auto user = OVKUser::makeWithDictionary({
        {std::string(kPWEDUUserIdentifierKey), Value("student-2")},
        {std::string(kPWEDUUserNameKey), Value(Value::Array{Value("Ana")})},
        {std::string(kPWEDUUserGivenNameKey), Value("Ana")},
        {std::string(kPWEDUUserFamilyNameKey), Value(true)},
        {std::string(kOVKAdHocConfigurationStudentImageDataKey), Value("not data")},
        {"userSource", Value(Value::Array{Value("ok"), Value()})},
    });
    ASSERT_TRUE(user);
    EXPECT_EQ(user->userIdentifier, "student-2");
    EXPECT_EQ(user->givenName, "Ana");
    EXPECT_FALSE(user->displayName);
    EXPECT_FALSE(user->familyName);
    EXPECT_FALSE(user->userImageData);
    EXPECT_FALSE(user->userSource);
}

TEST(OVKUserTests, UnstorableUserSourceIsLeftOutOfTheDictionary)
{
    // Wraps a string in kMaximumDepth arrays, one per turn, so that the nesting alone makes the
    // value unfit for a property list, although each part of it is an ordinary kind.
    Value deep = Value("leaf");
    for (std::size_t i = 0; i < PropertyList::kMaximumDepth; ++i) {
        Value::Array wrapper;
        // push_back can move the nest built so far into the new array; a braced list would copy
        // it, because the elements of an initializer_list are const.
        wrapper.push_back(std::move(deep));
        deep = Value(std::move(wrapper));
    }
    // Four ways to be unstorable: a null, a null inside a dictionary, too deep a nest, and an
    // object. Each must cost the user only its source, and the rest must still write as a property
    // list. The description is cut to 40 characters because the deep value would print a very long
    // line.
    for (const Value& source : {Value(), Value(Value::Dictionary{{"x", Value()}}), deep, Value(std::make_shared<OVKUser>())}) {
        auto user = fullUser();
        user->userSource = source;
        Value::Dictionary dictionary = user->dictionaryValue();
        EXPECT_FALSE(dictionary.contains("userSource")) << source.description().substr(0, 40);
        EXPECT_TRUE(PropertyList::writeBinary(Value(dictionary)));
        // Everything else is kept.
        EXPECT_EQ(dictionary.size(), fullUser()->dictionaryValue().size() - 1);
    }
}

TEST(OVKUserTests, CopiesAreEqualAndIndependent)
{
    auto user = fullUser();
    auto copy = user->copy();
    // Compares the pointers: a copy() that returned the same object would pass the equality checks
    // that follow.
    ASSERT_NE(copy, user);
    EXPECT_TRUE(copy->isEqual(*user));
    EXPECT_EQ(copy->hash(), user->hash());

    copy->displayName = "Ana L.";
    EXPECT_EQ(user->displayName, "Ana Lima");
    EXPECT_FALSE(copy->isEqual(*user));

    // Each field takes part in equality, the user source included.
    auto other = user->copy();
    other->userSource = Value("another source");
    EXPECT_FALSE(other->isEqual(*user));
    other = user->copy();
    // Makes the copy's data five bytes against the original's four. If the two shared one buffer,
    // both would grow and still be equal, so this also shows that the bytes were copied.
    other->userImageData->push_back(0);
    EXPECT_FALSE(other->isEqual(*user));
    other = user->copy();
    // A missing field differs from a present one; it is not skipped in the comparison.
    other->phoneticFamilyName.reset();
    EXPECT_FALSE(other->isEqual(*user));
}

TEST(OVKUserTests, CodesThroughTheClassRegistry)
{
    auto user = fullUser();
    // The registry makes the object from its class name alone and returns it as a base type, so
    // the cast checks that the name leads to the right class. Decoding then fills this fresh
    // object from the other's encoded form.
    auto made = std::dynamic_pointer_cast<OVKUser>(ClassRegistry::shared().make("OVKUser"));
    ASSERT_TRUE(made);
    ErrorPtr error;
    // The streamed text is evaluated only when the assertion fails, so `error` is not dereferenced
    // after a successful decode.
    ASSERT_TRUE(made->decode(user->encode(), &error)) << error->description();
    EXPECT_TRUE(made->isEqual(*user));

    // Data shows as its length only.
    EXPECT_NE(user->description().find("<data: 4 bytes>"), std::string::npos) << user->description();
}

}  // namespace
