/*
 * Checks how an enrollment record moves between memory and its two serialized forms, and which
 * parts survive each trip. The dictionary form carries the tombstone and group user but takes the
 * managed and hidden flags from the reader; the archive carries those flags but drops the group
 * user and tombstone. Most tests start from fullRecord(), which has every part filled in, or from
 * validDictionary(), which has just what the dictionary reader demands, then change one thing and
 * compare. Equality, hashing, copying, the built-in records and the description text are covered
 * the same way. Fixtures are built anew on each call, so tests share no mutable state.
 */
#include "daemon/configuration/LRNControlGroupEnrollmentRecord.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/foundation/PropertyList.h"
#include "platform/orvellakit/product/OVKConstants.h"

namespace {

using Record = LRNControlGroupEnrollmentRecord;

// A UUID and a number joined by a colon. The colon matters: the same text with a slash does not
// parse, as a case below shows.
constexpr const char* kIdentifierString = "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0FF:12";

// Leaving out imageIdentifier keeps it nullopt, which differs from an empty string: the stored
// form then has no image key at all.
std::shared_ptr<OVKUser> user(std::string identifier, std::string displayName, std::optional<std::string> imageIdentifier = {})
{
    auto made = std::make_shared<OVKUser>();
    made->userIdentifier = std::move(identifier);
    made->displayName = std::move(displayName);
    made->imageIdentifier = std::move(imageIdentifier);
    return made;
}

// Fills every part so that a lost one shows up in a comparison. Only "teacher-1" has an image, so
// both the present and the absent case are covered, and the slash in "pupil/course" shows that
// user identifiers are kept as plain text.
std::shared_ptr<Record> fullRecord(bool tombstoned = true)
{
    // The three trailing booleans are tombstoned, managed and hidden, in that order, so this
    // record is managed and visible. Swapping them would still compile.
    return Record::make(GVFControlGroupIdentifier::fromString(kIdentifierString), "Biology", "Cells and more",
                        {{"teacher-1", user("teacher-1", "Ms. Fern", "IMG-1")}, {"teacher-2", user("teacher-2", "Mr. Moss")}},
                        Record::PersistentIDs{{1, 2, 3}, {4, 5}}, user("pupil/course", "Robin", "IMG-2"), tombstoned, true, false);
}

// Stored form of a user without an image. It has two keys and matches what user() gives when its
// third argument is left out.
Value::Dictionary userForm(const char* identifier, const char* name)
{
    return {{std::string(kOVKAdHocConfigurationStudentIdentifierKey), identifier},
            {std::string(kOVKAdHocConfigurationStudentDisplayNameKey), name}};
}

// The smallest dictionary that still gives a record. The anchors entry must be present but may be
// empty; taking out any of these three entries makes the reader return null.
Value::Dictionary validDictionary()
{
    return {{"GroupIdentifier", kIdentifierString}, {"GroupDisplayName", "Biology"}, {"AnchorCertificatePersistentIDs", Value::Array{}}};
}

TEST(LRNControlGroupEnrollmentRecordTests, DictionaryFormIsTheStoredLayout)
{
    // Spelled out by hand rather than built from the record, so a renamed key or changed value
    // type fails here even if writer and reader change together. The record is managed, yet no
    // managed or hidden key is expected.
    Value::Dictionary expected{
        {"GroupIdentifier", kIdentifierString},
        {"GroupDisplayName", "Biology"},
        {"GroupDescription", "Cells and more"},
        {"GroupUser", Value::Dictionary{{std::string(kOVKAdHocConfigurationStudentIdentifierKey), "pupil/course"},
                                        {std::string(kOVKAdHocConfigurationStudentDisplayNameKey), "Robin"},
                                        {std::string(kOVKAdHocConfigurationStudentImageIdentifierKey), "IMG-2"}}},
        {"InstructorsByIdentifier",
         Value::Dictionary{{"teacher-1", Value::Dictionary{{std::string(kOVKAdHocConfigurationStudentIdentifierKey), "teacher-1"},
                                                           {std::string(kOVKAdHocConfigurationStudentDisplayNameKey), "Ms. Fern"},
                                                           {std::string(kOVKAdHocConfigurationStudentImageIdentifierKey), "IMG-1"}}},
                           {"teacher-2", userForm("teacher-2", "Mr. Moss")}}},
        {"AnchorCertificatePersistentIDs", Value::Array{Value::Data{1, 2, 3}, Value::Data{4, 5}}},
        {"Tombstoned", true},
    };
    EXPECT_EQ(Value(fullRecord()->dictionaryValue()), Value(expected));

    // Optional parts are left out; teachers and the tombstone flag are always there.
    auto bare = Record::make(GVFControlGroupIdentifier::fromString(kIdentifierString), std::nullopt, std::nullopt, {}, std::nullopt,
                             nullptr, false, false, false);
    // Name, description, user and anchors were passed as nullopt or null and leave no key behind.
    // The teachers map is empty but still written as an empty dictionary.
    EXPECT_EQ(Value(bare->dictionaryValue()),
              Value(Value::Dictionary{{"GroupIdentifier", kIdentifierString}, {"InstructorsByIdentifier", Value::Dictionary{}},
                                      {"Tombstoned", false}}));
}

// The managed and hidden flags are not stored, so the reader must supply them. Everything else has
// to come back from the bytes.
TEST(LRNControlGroupEnrollmentRecordTests, DictionaryRoundTripKeepsEverythingButTheReadersFlags)
{
    auto original = fullRecord();
    // The original is managed and visible, so three of the four combinations differ from it. Those
    // prove that the flags come from the arguments and not from the stored data.
    for (bool managed : {false, true}) {
        for (bool hidden : {false, true}) {
            SCOPED_TRACE(testing::Message() << "managed " << managed << ", hidden " << hidden);
            // Through the bytes of a file, as the records are stored.
            auto bytes = PropertyList::writeBinary(Value(original->dictionaryValue()));
            // ASSERT rather than EXPECT, because the next step dereferences the result; a failed
            // ASSERT leaves the test at once.
            ASSERT_TRUE(bytes);
            auto stored = PropertyList::read(*bytes);
            ASSERT_TRUE(stored && stored->isDictionary());
            auto read = Record::makeWithDictionary(*stored->dictionary(), managed, hidden);
            ASSERT_TRUE(read);
            EXPECT_EQ(read->groupIdentifier()->stringValue(), kIdentifierString);
            EXPECT_EQ(read->groupName(), "Biology");
            EXPECT_EQ(read->groupDescription(), "Cells and more");
            ASSERT_TRUE(read->groupUser());
            EXPECT_TRUE(read->groupUser()->isEqual(*original->groupUser()));
            ASSERT_EQ(read->instructorsByIdentifier().size(), 2u);
            EXPECT_TRUE(read->instructorsByIdentifier().at("teacher-1")->isEqual(*original->instructorsByIdentifier().at("teacher-1")));
            EXPECT_EQ(read->trustedAnchorCertificatePersistentIDs(), original->trustedAnchorCertificatePersistentIDs());
            EXPECT_TRUE(read->isTombstoned());
            EXPECT_EQ(read->isManaged(), managed);
            EXPECT_EQ(read->isHidden(), hidden);
        }
    }
}

// Covers the three required entries: missing, of the wrong type or, for the identifier,
// unparsable. Each gives a null record rather than a partly filled one.
TEST(LRNControlGroupEnrollmentRecordTests, InvalidDictionariesGiveNoRecord)
{
    struct Case {
        const char* name;
        std::function<void(Value::Dictionary&)> damage;
    };
    const Case cases[] = {
        {"identifier is a number", [](Value::Dictionary& d) { d["GroupIdentifier"] = 12; }},
        {"identifier missing", [](Value::Dictionary& d) { d.erase("GroupIdentifier"); }},
        {"no name", [](Value::Dictionary& d) { d.erase("GroupDisplayName"); }},
        {"name is data", [](Value::Dictionary& d) { d["GroupDisplayName"] = Value::Data{1}; }},
        {"anchors are a dictionary", [](Value::Dictionary& d) { d["AnchorCertificatePersistentIDs"] = Value::Dictionary{}; }},
        {"no anchors", [](Value::Dictionary& d) { d.erase("AnchorCertificatePersistentIDs"); }},
        {"identifier does not parse", [](Value::Dictionary& d) { d["GroupIdentifier"] = "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0FF/12"; }},
        {"identifier is the empty string", [](Value::Dictionary& d) { d["GroupIdentifier"] = ""; }},
    };
    // The undamaged dictionary has to be accepted first; otherwise every case below could pass for
    // a reason other than its own damage.
    ASSERT_TRUE(Record::makeWithDictionary(validDictionary(), false, false));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh dictionary per case keeps the damages from adding up.
        Value::Dictionary dictionary = validDictionary();
        c.damage(dictionary);
        EXPECT_FALSE(Record::makeWithDictionary(dictionary, false, false));
    }
}

// In contrast to the required entries, a bad optional entry is treated as absent and does not cost
// the whole record.
TEST(LRNControlGroupEnrollmentRecordTests, OptionalEntriesMayBeMissingOrDamaged)
{
    auto minimal = Record::makeWithDictionary(validDictionary(), false, false);
    ASSERT_TRUE(minimal);
    EXPECT_FALSE(minimal->isTombstoned());
    EXPECT_FALSE(minimal->groupDescription());
    EXPECT_FALSE(minimal->groupUser());
    EXPECT_TRUE(minimal->instructorsByIdentifier().empty());
    // Present but empty anchors stay an empty list, which is distinct from nullopt.
    EXPECT_EQ(minimal->trustedAnchorCertificatePersistentIDs(), Record::PersistentIDs{});

    Value::Dictionary dictionary = validDictionary();
    // Teachers are judged one by one: of these four entries the two that read as users stay, and
    // the other two are dropped without affecting their neighbours.
    dictionary["InstructorsByIdentifier"] = Value::Dictionary{
        {"kept", userForm("kept", "Ms. Fern")},
        {"no user fields", Value::Dictionary{{"unrelated", 1}}},
        {"not a dictionary", "Mr. Moss"},
        {"also kept", userForm("also kept", "Mr. Oak")},
    };
    dictionary["Tombstoned"] = 1;  // a number, as other writers store flags
    auto read = Record::makeWithDictionary(dictionary, false, false);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->instructorsByIdentifier().size(), 2u);
    EXPECT_EQ(read->instructorsByIdentifier().at("kept")->displayName, "Ms. Fern");
    EXPECT_EQ(read->instructorsByIdentifier().at("also kept")->displayName, "Mr. Oak");
    EXPECT_TRUE(read->isTombstoned());

    // Here the container itself has the wrong type, so no teacher can be read and the map is
    // empty. The group user, a string instead of a dictionary, reads as null.
    dictionary["InstructorsByIdentifier"] = Value::Array{};
    dictionary["GroupUser"] = "Robin";
    read = Record::makeWithDictionary(dictionary, false, false);
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->instructorsByIdentifier().empty());
    EXPECT_FALSE(read->groupUser());
}

// A record may lack anchors in memory, but its dictionary form cannot be read back.
TEST(LRNControlGroupEnrollmentRecordTests, RecordWithoutAnchorsIsNotStorableButCopies)
{
    auto record = fullRecord();
    record->setTrustedAnchorCertificatePersistentIDs(std::nullopt);
    // With the name gone too, two required entries are missing; either alone is enough for the
    // reader to refuse.
    record->setGroupName(std::nullopt);
    Value::Dictionary dictionary = record->dictionaryValue();
    EXPECT_FALSE(dictionary.contains("AnchorCertificatePersistentIDs"));
    EXPECT_FALSE(Record::makeWithDictionary(dictionary, true, false));

    // The copy succeeds although the dictionary reader has just refused the same content, so
    // copy() cannot be replaced by a trip through the dictionary form.
    auto copy = record->copy();
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->isEqual(*record));
    EXPECT_FALSE(copy->trustedAnchorCertificatePersistentIDs());
}

// A copy is deep as far as users are concerned. Tests below rely on this when they change users of
// a copy in place.
TEST(LRNControlGroupEnrollmentRecordTests, CopyIsEqualButSharesNoUsers)
{
    auto original = fullRecord();
    auto copy = original->copy();
    // Comparing shared pointers compares addresses, so this and the user checks below ask for
    // distinct objects; isEqual compares the contents.
    EXPECT_NE(copy, original);
    EXPECT_TRUE(copy->isEqual(*original));
    EXPECT_EQ(copy->isTombstoned(), original->isTombstoned());
    EXPECT_NE(copy->groupUser(), original->groupUser());
    EXPECT_NE(copy->instructorsByIdentifier().at("teacher-1"), original->instructorsByIdentifier().at("teacher-1"));

    // The accessors hand out the record's own user objects, so these writes change the copy. If
    // the users were shared, the original would change along with it and the two would still be
    // equal.
    copy->groupUser()->displayName = "Someone else";
    copy->instructorsByIdentifier().at("teacher-1")->displayName = "Someone else";
    EXPECT_EQ(original->groupUser()->displayName, "Robin");
    EXPECT_EQ(original->instructorsByIdentifier().at("teacher-1")->displayName, "Ms. Fern");
    EXPECT_FALSE(copy->isEqual(*original));
}

// Two records that differ only in the tombstone are equal and must hash alike. Parts that count
// for equality may still be left out of the hash, since equal hashes do not promise equal records.
TEST(LRNControlGroupEnrollmentRecordTests, EqualityLeavesOutTheTombstoneAndHashLeavesOutMore)
{
    auto original = fullRecord(false);
    auto twin = original->copy();
    twin->setTombstoned(true);
    EXPECT_TRUE(twin->isEqual(*original));
    EXPECT_TRUE(original->isEqualToEnrollmentRecord(twin.get()));
    EXPECT_EQ(twin->hash(), original->hash());
    EXPECT_FALSE(original->isEqualToEnrollmentRecord(nullptr));
    // isEqual also accepts objects of another class, here a user, and answers false.
    EXPECT_FALSE(original->isEqual(*original->groupUser()));

    struct Case {
        const char* name;
        std::function<void(Record&)> change;
        // True means the hash must stay the same although the records are unequal, so the changed
        // part is not hashed. False makes no demand, because differing hashes are never
        // guaranteed.
        bool sameHash;
    };
    const Case cases[] = {
        {"identifier", [](Record& r) { r.setGroupIdentifier(GVFControlGroupIdentifier::fromString("0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0FF:13")); }, false},
        {"no identifier", [](Record& r) { r.setGroupIdentifier(nullptr); }, false},
        {"name", [](Record& r) { r.setGroupName("Chemistry"); }, false},
        {"description", [](Record& r) { r.setGroupDescription(std::nullopt); }, true},
        {"group user", [](Record& r) { r.groupUser()->givenName = "Rob"; }, true},
        {"no group user", [](Record& r) { r.setGroupUser(nullptr); }, true},
        {"teacher", [](Record& r) { r.instructorsByIdentifier().at("teacher-2")->displayName = "Mrs. Moss"; }, true},
        {"teacher key", [](Record& r) {
             // Moves the same user from "teacher-2" to "teacher-3" in a local map and sets it
             // back. The user's own fields stay as they were, so this shows that the map key
             // itself counts for equality.
             auto teachers = r.instructorsByIdentifier();
             teachers["teacher-3"] = teachers.at("teacher-2");
             teachers.erase("teacher-2");
             r.setInstructorsByIdentifier(teachers);
         }, true},
        {"anchors", [](Record& r) { r.setTrustedAnchorCertificatePersistentIDs(Record::PersistentIDs{{1, 2, 3}}); }, true},
        {"no anchors", [](Record& r) { r.setTrustedAnchorCertificatePersistentIDs(std::nullopt); }, true},
        {"managed", [](Record& r) { r.setManaged(false); }, false},
        {"hidden", [](Record& r) { r.setHidden(true); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Several changes write into users in place, so each case needs its own deep copy to leave
        // the original intact for the next one.
        auto changed = original->copy();
        c.change(*changed);
        // Asked in both directions, since equality must be symmetric.
        EXPECT_FALSE(changed->isEqual(*original));
        EXPECT_FALSE(original->isEqual(*changed));
        if (c.sameHash) {
            EXPECT_EQ(changed->hash(), original->hash());
        }
    }
}

// Each call builds a new record with a new group user, so a caller that changes one does not alter
// what the next caller gets.
TEST(LRNControlGroupEnrollmentRecordTests, BuiltInRecordsAreNewHiddenInstancesEachTime)
{
    struct Case {
        // Serves as the trace label and also as the expected group name and description.
        const char* name;
        std::function<std::shared_ptr<Record>()> make;
        std::shared_ptr<const GVFControlGroupIdentifier> identifier;
        bool managed;
    };
    const Case cases[] = {
        {"ManagedLMQ", &Record::managedLMQEnrollmentRecord, GVFControlGroupIdentifier::ovk_managedLMQGroupIdentifier(), true},
        {"AdHocLMQ", &Record::adHocLMQEnrollmentRecord, GVFControlGroupIdentifier::ovk_adHocLMQGroupIdentifier(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto record = c.make();
        auto again = c.make();
        EXPECT_NE(record, again);
        EXPECT_NE(record->groupUser(), again->groupUser());
        EXPECT_TRUE(record->isEqual(*again));
        EXPECT_TRUE(record->groupIdentifier()->isEqual(*c.identifier));
        EXPECT_EQ(record->groupName(), c.name);
        EXPECT_EQ(record->groupDescription(), c.name);
        EXPECT_TRUE(record->instructorsByIdentifier().empty());
        // An empty list rather than nullopt, so these records have the anchors entry that the
        // dictionary reader requires.
        EXPECT_EQ(record->trustedAnchorCertificatePersistentIDs(), Record::PersistentIDs{});
        ASSERT_TRUE(record->groupUser());
        // The group user exists but equals a default-constructed one, meaning no details are
        // filled in yet.
        EXPECT_TRUE(record->groupUser()->isEqual(OVKUser()));
        EXPECT_FALSE(record->isTombstoned());
        EXPECT_EQ(record->isManaged(), c.managed);
        EXPECT_TRUE(record->isHidden());
        EXPECT_FALSE(record->isVisible());
    }
    EXPECT_FALSE(Record::managedLMQEnrollmentRecord()->isEqual(*Record::adHocLMQEnrollmentRecord()));
}

// The archive is the counterpart of the dictionary form: it keeps managed and hidden, and leaves
// out the group user and tombstone.
TEST(LRNControlGroupEnrollmentRecordTests, ArchiveKeepsAllButTheGroupUserAndTombstone)
{
    auto original = fullRecord(true);
    // Gives one teacher an extra nested value so that the archive has to carry more than the plain
    // name fields; it is compared separately at the end.
    original->instructorsByIdentifier().at("teacher-2")->userSource = Value::Dictionary{{"kind", "contacts"}};
    ErrorPtr error;
    auto data = original->archivedData(&error);
    // The streamed message is evaluated only when the assertion fails, so the error is not
    // dereferenced on success.
    ASSERT_TRUE(data) << error->description();
    auto decoded = Record::makeWithArchivedData(*data, &error);
    ASSERT_TRUE(decoded) << error->description();

    EXPECT_FALSE(decoded->groupUser());
    EXPECT_FALSE(decoded->isTombstoned());
    // The group user counts for equality, so it has to be put back before comparing. The tombstone
    // is also lost, but equality ignores it and it needs no such step.
    decoded->setGroupUser(original->groupUser());
    EXPECT_TRUE(decoded->isEqual(*original));
    EXPECT_EQ(decoded->instructorsByIdentifier().at("teacher-2")->userSource, original->instructorsByIdentifier().at("teacher-2")->userSource);

    // Absent parts stay absent, the flags too.
    auto bare = Record::make(GVFControlGroupIdentifier::ovk_adHocLMQGroupIdentifier(), std::nullopt, std::nullopt, {}, std::nullopt,
                             nullptr, false, false, true);
    data = bare->archivedData(&error);
    ASSERT_TRUE(data);
    decoded = Record::makeWithArchivedData(*data, &error);
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(decoded->isEqual(*bare));
}

// Unlike the dictionary reader, the archive reader does not skip a damaged teacher: one wrong
// value refuses the whole record and the error says where it was.
TEST(LRNControlGroupEnrollmentRecordTests, ArchiveOfOtherKindsIsRefused)
{
    auto data = fullRecord()->archivedData(nullptr);
    ASSERT_TRUE(data);
    // The archive is itself a property list, so it can be opened, altered and written again to
    // make well-formed bytes with wrong content.
    Value archive = *PropertyList::read(*data);

    struct Case {
        const char* name;
        std::function<void(Value::Dictionary&)> damage;
        // The key path expected in the error. A field missing or wrong inside a nested object is
        // reported by its own key, as "groupID" or "displayName", while a teacher that is no
        // dictionary is reported with its map key, as "instructorsByIdentifier.teacher-1".
        const char* keyPath;
    };
    const Case cases[] = {
        {"identifier as its string", [](Value::Dictionary& a) { a["groupIdentifier"] = kIdentifierString; }, "groupIdentifier"},
        {"identifier missing", [](Value::Dictionary& a) { a.erase("groupIdentifier"); }, "groupIdentifier"},
        {"identifier without its number", [](Value::Dictionary& a) { a["groupIdentifier"].dictionary()->erase("groupID"); }, "groupID"},
        {"name is a number", [](Value::Dictionary& a) { a["groupName"] = 3; }, "groupName"},
        {"description is data", [](Value::Dictionary& a) { a["groupDescription"] = Value::Data{}; }, "groupDescription"},
        {"teachers are an array", [](Value::Dictionary& a) { a["instructorsByIdentifier"] = Value::Array{}; }, "instructorsByIdentifier"},
        {"a teacher is a string", [](Value::Dictionary& a) { (*a["instructorsByIdentifier"].dictionary())["teacher-1"] = "Ms. Fern"; },
         "instructorsByIdentifier.teacher-1"},
        {"a teacher's name is a number", [](Value::Dictionary& a) {
             (*(*a["instructorsByIdentifier"].dictionary())["teacher-1"].dictionary())["displayName"] = 5;
         }, "displayName"},
        {"anchors hold a string", [](Value::Dictionary& a) { a["trustedAnchorCertificatePersistentIDs"] = Value::Array{"id"}; },
         "trustedAnchorCertificatePersistentIDs"},
        {"managed is a string", [](Value::Dictionary& a) { a["managed"] = "YES"; }, "managed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The damage goes into a copy, so the next case starts again from the intact archive.
        Value damaged = archive;
        c.damage(*damaged.dictionary());
        auto bytes = PropertyList::writeBinary(damaged);
        ASSERT_TRUE(bytes);
        // Declared inside the loop so that an error left by an earlier case cannot satisfy the
        // check.
        ErrorPtr error;
        EXPECT_FALSE(Record::makeWithArchivedData(*bytes, &error));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain(), kCodingErrorDomain);
        const Value* keyPath = error->userInfoValue(kCodingKeyPathKey);
        ASSERT_TRUE(keyPath);
        EXPECT_EQ(*keyPath, Value(c.keyPath));
    }

    // Missing flags read as NO; not an archive at all is an error too.
    Value withoutFlags = archive;
    // The archived record was managed, so reading false here shows the default and not a leftover
    // value. Passing null for the error is allowed.
    withoutFlags.dictionary()->erase("managed");
    auto decoded = Record::makeWithArchivedData(*PropertyList::writeBinary(withoutFlags), nullptr);
    ASSERT_TRUE(decoded);
    EXPECT_FALSE(decoded->isManaged());
    // Both are valid property lists whose top level is not a dictionary.
    for (const Value& other : {Value(Value::Array{}), Value("record")}) {
        ErrorPtr error;
        EXPECT_FALSE(Record::makeWithArchivedData(*PropertyList::writeBinary(other), &error));
        EXPECT_TRUE(error);
    }
    // Half of the bytes is no longer a readable property list, so the failure comes from the
    // parser and keeps its error domain instead of the coding one used above.
    const std::vector<std::uint8_t> truncated(data->begin(), data->begin() + static_cast<std::ptrdiff_t>(data->size() / 2));
    ErrorPtr error;
    EXPECT_FALSE(Record::makeWithArchivedData(truncated, &error));
    EXPECT_TRUE(error && error->domain() == PropertyList::kErrorDomain);
}

TEST(LRNControlGroupEnrollmentRecordTests, DescriptionNamesIdentifierNameUserAndManaged)
{
    auto record = fullRecord();
    char address[32];
    // The description contains the object's address, which changes from run to run, so the
    // expected text is built with the same pointer format.
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(record.get()));
    // The user appears by display name, "Robin", not by the identifier "pupil/course", and the
    // managed flag is printed as a number.
    EXPECT_EQ(record->description(), std::string("<LRNControlGroupEnrollmentRecord: ") + address + " { identifier = " + kIdentifierString +
                                         ", name = Biology, user = Robin, managed = 1 }>");

    record->setGroupUser(nullptr);
    record->setGroupName(std::nullopt);
    record->setManaged(false);
    // Only the end of the text is matched, which avoids the address. A missing name or user prints
    // as "(null)" instead of being left out.
    EXPECT_NE(record->description().find("name = (null), user = (null), managed = 0 }>"), std::string::npos);
}

}  // namespace
