/*
 * Checks that property lists survive a trip to disk and that failures are told apart by error
 * code. The tests work in their own temporary directories, call read or write there, and then look
 * at the directory itself as well as the returned value, because a failed call must neither change
 * nor create files. Failures go through one shared helper, which expects a file-level error that
 * names the path and wraps the cause: the system's error for disk trouble, the property list
 * code's error for bad content.
 */
#include "platform/foundation/PropertyListFile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/foundation/PropertyList.h"
#include "support/TemporaryDirectory.h"

namespace {

// Values are picked to compare exactly after a round trip: 0x123456789 does not fit 32 bits, and
// 2.5 and the half second are exact in a double. There is no null, since the writer refuses it.
const Value kSample = Value::Dictionary{
    {"name", "Ada"},
    {"enrolled", true},
    {"beacon", std::int64_t{0x123456789}},
    {"timeout", 2.5},
    {"key", Value::Data{0, 1, 2, 255}},
    {"since", Value::date(700000000.5)},
    {"classes", Value::Array{"maths", Value::Dictionary{{"room", 12}}}},
};

// Returns a string because the cases below hold file content as text. A failed write is recorded
// as a test failure and gives an empty string, so the empty optional is not dereferenced.
std::string binarySample()
{
    std::optional<std::vector<std::uint8_t>> bytes = PropertyList::writeBinary(kSample);
    EXPECT_TRUE(bytes);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

void expectFileError(const ErrorPtr& error, PropertyListFile::ErrorCode code, const std::filesystem::path& path,
                     std::string_view underlyingDomain)
{
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(error->is(PropertyListFile::kErrorDomain, code)) << error->verboseDescription();
    EXPECT_NE(error->localizedDescription().find(path.string()), std::string::npos) << error->localizedDescription();
    ASSERT_NE(error->underlyingError(), nullptr) << error->verboseDescription();
    EXPECT_EQ(error->underlyingError()->domain(), underlyingDomain);
}

TEST(PropertyListFileTests, WriteThenReadGivesTheValueBackAsABinaryFile)
{
    TemporaryDirectory directory;
    ErrorPtr error;
    // The streamed text is evaluated only when the assertion fails, so the null error of a
    // successful call is not dereferenced.
    ASSERT_TRUE(PropertyListFile::write(directory / "value.plist", kSample, 0600, &error)) << error->verboseDescription();

    std::optional<Value> value = PropertyListFile::read(directory / "value.plist", &error);
    ASSERT_TRUE(value) << error->verboseDescription();
    EXPECT_EQ(*value, kSample);
    // Equality alone would also hold for an XML file, as read accepts both formats; the first
    // eight bytes show which one was written.
    EXPECT_EQ(directory.readFile("value.plist").substr(0, 8), "bplist00");
    EXPECT_EQ(directory.modeOf("value.plist"), 0600u);
}

TEST(PropertyListFileTests, ReadsXMLToo)
{
    TemporaryDirectory directory;
    directory.writeFile("value.plist", R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Example//DTD PLIST 1.0//EN" "http://example.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>name</key><string>Ada</string>
  <key>enrolled</key><true/>
  <key>room</key><integer>12</integer>
</dict>
</plist>
)");
    ErrorPtr error;
    std::optional<Value> value = PropertyListFile::read(directory / "value.plist", &error);
    ASSERT_TRUE(value) << error->verboseDescription();
    EXPECT_EQ(*value, (Value(Value::Dictionary{{"name", "Ada"}, {"enrolled", true}, {"room", 12}})));
}

TEST(PropertyListFileTests, ReadFailureNamesTheFileAndSaysWhyWithoutTouchingIt)
{
    const std::string binary = binarySample();
    struct Case {
        const char* name;
        std::optional<std::string> content;  // nullopt: no file
        PropertyListFile::ErrorCode code;
        std::string_view underlyingDomain;
    };
    // Only the missing file carries a system error underneath; the rest can be opened and fail in
    // the parser. The truncated case loses 5 bytes, which cuts into the 32-byte trailer at the
    // end.
    const Case cases[] = {
        {"missing", std::nullopt, PropertyListFile::kErrorMissing, "POSIX"},
        {"empty", "", PropertyListFile::kErrorMalformed, PropertyList::kErrorDomain},
        {"truncated", binary.substr(0, binary.size() - 5), PropertyListFile::kErrorMalformed, PropertyList::kErrorDomain},
        {"not a property list", "Hello, teacher.\n", PropertyListFile::kErrorMalformed, PropertyList::kErrorDomain},
        {"another format", "{ name = Ada; enrolled = YES; }", PropertyListFile::kErrorMalformed, PropertyList::kErrorDomain},
        {"cut XML", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key>", PropertyListFile::kErrorMalformed,
         PropertyList::kErrorDomain},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryDirectory directory;
        // The empty case holds an empty string, not nullopt, so a file of zero bytes is created
        // for it.
        if (c.content) directory.writeFile("value.plist", *c.content);

        ErrorPtr error;
        EXPECT_FALSE(PropertyListFile::read(directory / "value.plist", &error));
        expectFileError(error, c.code, directory / "value.plist", c.underlyingDomain);
        if (c.content) {
            EXPECT_EQ(directory.readFile("value.plist"), *c.content);
        } else {
            EXPECT_TRUE(directory.entries().empty());
        }
    }
}

TEST(PropertyListFileTests, UnreadableFilesAreToldApartFromMissingOnes)
{
    TemporaryDirectory directory;
    std::filesystem::create_directory(directory / "directory.plist");
    {
        // Sparse: one byte past the cap costs no disk.
        std::filesystem::path large = directory / "large.plist";
        // The content starts with a proper binary header, so it is the size that has to be refused
        // and not the format.
        directory.writeFile("large.plist", "bplist00");
        std::filesystem::resize_file(large, PropertyListFile::kMaximumSize + 1);
    }
    for (const char* name : {"directory.plist", "large.plist"}) {
        SCOPED_TRACE(name);
        ErrorPtr error;
        EXPECT_FALSE(PropertyListFile::read(directory / name, &error));
        expectFileError(error, PropertyListFile::kErrorUnreadable, directory / name, "POSIX");
    }
}

TEST(PropertyListFileTests, ValueThatCannotBeSerialisedLeavesTheOldFileUntouched)
{
    TemporaryDirectory directory;
    ASSERT_TRUE(PropertyListFile::write(directory / "value.plist", kSample));
    const std::string before = directory.readFile("value.plist");

    // The second value has its null two levels down, beside an entry that can be written, so
    // checking only the top level would not be enough.
    for (const Value& value : {Value::null(), Value(Value::Dictionary{{"ok", 1}, {"bad", Value::Array{Value::null()}}})}) {
        SCOPED_TRACE(value.description());
        ErrorPtr error;
        EXPECT_FALSE(PropertyListFile::write(directory / "value.plist", value, 0644, &error));
        expectFileError(error, PropertyListFile::kErrorNotSerializable, directory / "value.plist", PropertyList::kErrorDomain);
        EXPECT_TRUE(error->underlyingError()->is(PropertyList::kErrorDomain, PropertyList::kErrorNotSerializable));
        EXPECT_EQ(directory.readFile("value.plist"), before);
        // A leftover temporary file would show up here as a second entry.
        EXPECT_EQ(directory.entries(), std::vector<std::string>{"value.plist"});
    }
}

TEST(PropertyListFileTests, WriteIntoAMissingDirectoryFailsWithTheSystemsReason)
{
    TemporaryDirectory directory;
    ErrorPtr error;
    EXPECT_FALSE(PropertyListFile::write(directory / "missing" / "value.plist", kSample, 0644, &error));
    expectFileError(error, PropertyListFile::kErrorUnwritable, directory / "missing" / "value.plist", "POSIX");
    EXPECT_EQ(error->underlyingError()->code(), ENOENT);
    // The missing parent directory must not have been created on the way to the failure.
    EXPECT_TRUE(directory.entries().empty());
}

} // namespace
