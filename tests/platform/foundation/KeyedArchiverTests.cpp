/*
 * Checks that a tree of values survives being archived and read back, and that the reader rejects
 * whatever its caller did not admit. Two registered classes list their fields for the archiver;
 * one is on the reader's list and the other is not, which gives the refusal cases an object that
 * is known but not allowed. Small helpers build archives by hand, node by node, so the tests can
 * present forms that a normal round trip would not contain. Refusals are matched by error domain
 * and code, so a rejection for the wrong reason also fails.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/Codable.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/PropertyList.h"

namespace {

class ArchivedPermission final : public Codable<ArchivedPermission> {
public:
    static constexpr std::string_view kClassName = "KeyedArchiverTestPermission";
    std::uint64_t permission = 0;
    bool modifiable = false;
    // Lets one object hold another of its own class, which the tests use to reach objects nested
    // inside fields. Null when there is none.
    std::shared_ptr<ArchivedPermission> inner;
    static const auto& codableFields()
    {
        // Static because the function returns a reference, which must stay valid after the call.
        static constexpr CodableFields fields{field("permission", &ArchivedPermission::permission),
                                              field("modifiable", &ArchivedPermission::modifiable),
                                              field("inner", &ArchivedPermission::inner)};
        return fields;
    }
};

class OtherClass final : public Codable<OtherClass> {
public:
    static constexpr std::string_view kClassName = "KeyedArchiverTestOther";
    std::string text;
    static const auto& codableFields()
    {
        static constexpr CodableFields fields{field("text", &OtherClass::text)};
        return fields;
    }
};

// Built during static initialization, so both class names are registered before a test runs. The
// second class is registered although no reader here admits it: its refusal then comes from the
// class set and not from an unknown name.
const ClassRegistration<ArchivedPermission> permissionRegistration;
const ClassRegistration<OtherClass> otherRegistration;

// The kinds of plain value that may stand in the tree itself; numbers, arrays and nulls are left
// out on purpose and serve as refusal cases.
const KeyedUnarchiver::KindSet kDictionaryAndString{Value::Kind::Dictionary, Value::Kind::String};
const KeyedUnarchiver::ClassSet kPermissionClass{std::string(ArchivedPermission::kClassName)};

Value permission(std::uint64_t bits, bool modifiable)
{
    auto made = std::make_shared<ArchivedPermission>();
    made->permission = bits;
    made->modifiable = modifiable;
    return Value(made);
}

// Dereferences the result unchecked, so it must be given values that a binary property list can
// hold.
Value::Data plist(const Value& value) { return *PropertyList::writeBinary(value); }

// Wraps a root in the envelope the reader expects. The root must already be in node form, for
// example {"$dictionary": {...}}, because a bare dictionary is rejected as malformed.
Value::Data archive(Value root)
{
    return plist(Value::Dictionary{{"$archiver", Value("KeyedArchiver")}, {"$version", Value(1)}, {"root", std::move(root)}});
}

// An object node has exactly these two keys; a third one makes it malformed.
Value objectNode(std::string className, Value::Dictionary fields)
{
    return Value::Dictionary{{"$class", Value(std::move(className))}, {"$fields", Value(std::move(fields))}};
}

std::optional<Value> read(const Value::Data& data, ErrorPtr* error = nullptr)
{
    return KeyedUnarchiver::unarchivedValue(data, kDictionaryAndString, kPermissionClass, error);
}

TEST(KeyedArchiverTest, ADictionaryOfObjectsComesBackEqual)
{
    auto nested = std::make_shared<ArchivedPermission>();
    nested->permission = 3;
    // The value hands its object out as a const base pointer, so both casts are needed to store it
    // in the field. They are valid because permission() created it as a non-const
    // ArchivedPermission.
    nested->inner = std::static_pointer_cast<ArchivedPermission>(std::const_pointer_cast<Object>(permission(1, true).object()));
    const Value original = Value::Dictionary{{"PWFeatureOrvellaLockDeviceAllowed", Value(nested)},
                                             {"PWFeatureOrvellaScreenObservationAllowed", permission(2, false)},
                                             // A dictionary of the value that looks like an object node stays a dictionary.
                                             {"forged", Value::Dictionary{{"$class", Value("KeyedArchiverTestPermission")}, {"$fields", Value::Dictionary{}}}}};
    ErrorPtr error;
    const auto data = KeyedArchiver::archivedData(original, &error);
    ASSERT_TRUE(data) << error->description();
    const auto back = read(*data, &error);
    ASSERT_TRUE(back) << error->description();
    // The objects read back are new ones, so this equality rests on their contents and not on
    // their identity.
    EXPECT_EQ(*back, original);
    EXPECT_TRUE(back->find("forged")->isDictionary());
}

TEST(KeyedArchiverTest, AnythingTheReaderDoesNotAdmitMakesTheArchiveUnreadable)
{
    // The expected code tells the stages apart: the envelope is not recognised, a node is well
    // formed but not admitted, or a node or field has a shape that does not fit. The bare
    // dictionary has two keys on purpose, the same number as an object node, so the key names and
    // not their count must decide.
    const struct {
        const char* name;
        Value::Data data;
        std::int64_t code;
    } cases[] = {
        {"no property list", Value::Data{'b', 'p', 'l', 'i', 's', 't', '0', '0', 1, 2, 3}, KeyedArchiver::kErrorNotAnArchive},
        {"a property list of another form", plist(Value::Dictionary{{"root", Value("x")}}), KeyedArchiver::kErrorNotAnArchive},
        {"another version", plist(Value::Dictionary{{"$archiver", Value("KeyedArchiver")}, {"$version", Value(2)}, {"root", Value("x")}}),
         KeyedArchiver::kErrorNotAnArchive},
        {"an object of another class", archive(Value::Dictionary{{"$dictionary", Value::Dictionary{{"a", objectNode("KeyedArchiverTestOther", {{"text", Value("t")}})}}}}),
         KeyedArchiver::kErrorNotAllowed},
        {"a class nobody registered", archive(objectNode("NoSuchClass", {})), KeyedArchiver::kErrorNotAllowed},
        {"a number where only dictionaries and strings may stand", archive(Value::Dictionary{{"$dictionary", Value::Dictionary{{"a", Value(7)}}}}),
         KeyedArchiver::kErrorNotAllowed},
        {"an array", archive(Value::Dictionary{{"$array", Value::Array{}}}), KeyedArchiver::kErrorNotAllowed},
        {"a null", archive(Value::Dictionary{{"$null", Value(true)}}), KeyedArchiver::kErrorNotAllowed},
        {"an object of another class held by an allowed one",
         archive(objectNode("KeyedArchiverTestPermission", {{"inner", objectNode("KeyedArchiverTestOther", {})}})), KeyedArchiver::kErrorNotAllowed},
        {"an object whose field has the wrong kind", archive(objectNode("KeyedArchiverTestPermission", {{"permission", Value("three")}})),
         KeyedArchiver::kErrorMalformedNode},
        {"a bare dictionary", archive(Value::Dictionary{{"a", Value("b")}, {"c", Value("d")}}), KeyedArchiver::kErrorMalformedNode},
        {"a tag with a body of the wrong kind", archive(Value::Dictionary{{"$dictionary", Value("x")}}), KeyedArchiver::kErrorMalformedNode},
        {"an object node with a third key",
         archive(Value::Dictionary{{"$class", Value("KeyedArchiverTestPermission")}, {"$fields", Value::Dictionary{}}, {"more", Value(1)}}),
         KeyedArchiver::kErrorMalformedNode},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ErrorPtr error;
        EXPECT_FALSE(read(c.data, &error));
        ASSERT_TRUE(error);
        EXPECT_TRUE(error->is(KeyedArchiver::kErrorDomain, c.code)) << error->description();
    }
    // Nothing about the kinds limits an object's own plain fields.
    const auto back = read(archive(objectNode("KeyedArchiverTestPermission", {{"permission", Value(3)}, {"modifiable", Value(true)}})));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, permission(3, true));
}

TEST(KeyedArchiverTest, AnObjectWithoutFieldsCannotBeArchived)
{
    ErrorPtr error;
    // The plain base object lists no fields. It sits inside an array, so the error has to travel
    // up from a nested element to the caller.
    EXPECT_FALSE(KeyedArchiver::archivedData(Value(Value::Array{Value(std::make_shared<Object>())}), &error));
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->is(KeyedArchiver::kErrorDomain, KeyedArchiver::kErrorNotArchivable));
}

}  // namespace
