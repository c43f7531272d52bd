/*
 * Runs UserDefaults against a real property list in a temporary directory, so that the lookup
 * order (file first, then registered values), the typed conversions and the refusals are seen both
 * through the object and on disk. The fixture can write the file directly, as another process
 * would, and read it back independently of the object under test. The last two tests leave the
 * fixture and go through the process-wide instance, whose place on disk comes from an environment
 * variable that has to be set before it is asked for.
 */
#include "platform/foundation/UserDefaults.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/PropertyList.h"
#include "platform/foundation/PropertyListFile.h"
#include "support/TemporaryDirectory.h"

namespace {

constexpr const char* kDomain = "com.example.defaults";

class UserDefaultsTests : public testing::Test {
protected:
    std::filesystem::path file() const { return mRoot / "Preferences" / (std::string(kDomain) + ".plist"); }
    // Changes the file behind the defaults' back, as a tool would.
    void persist(const Value::Dictionary& values) const
    {
        // A test may write here before any set has made the directory. The assertion below ends
        // only this helper, not the calling test, because a fatal gtest failure just returns from
        // the current function.
        std::filesystem::create_directories(file().parent_path());
        ASSERT_TRUE(PropertyListFile::write(file(), values));
    }
    Value::Dictionary persisted() const
    {
        std::optional<Value> value = PropertyListFile::read(file());
        // An EXPECT, since ASSERT cannot be used in a function that returns a value. On failure
        // the empty dictionary keeps the caller running with the failure already recorded.
        EXPECT_TRUE(value && value->isDictionary());
        return value && value->isDictionary() ? *value->dictionary() : Value::Dictionary();
    }

    // Must stay declared before mDefaults, whose initializer calls mRoot.path(); members are built
    // in declaration order and destroyed in reverse.
    TemporaryDirectory mRoot;
    UserDefaults mDefaults{mRoot.path(), kDomain};
};

TEST_F(UserDefaultsTests, PersistedValuesOverrideRegisteredOnesWhichAreNeverWritten)
{
    mDefaults.registerDefaults({{"DisconnectedSessionTimeout", 10.0}, {"Other", "registered"}});
    EXPECT_EQ(mDefaults.doubleValue("DisconnectedSessionTimeout"), 10.0);
    // Registering alone touches no disk: the file appears with the first set.
    EXPECT_FALSE(std::filesystem::exists(file()));

    ErrorPtr error;
    ASSERT_TRUE(mDefaults.set("DisconnectedSessionTimeout", 3, &error)) << error->verboseDescription();
    EXPECT_EQ(mDefaults.doubleValue("DisconnectedSessionTimeout"), 3.0);
    EXPECT_EQ(mDefaults.stringValue("Other"), "registered");
    // Comparing the whole file, not one key, shows that the registered "Other" did not leak into
    // it when the set rewrote it.
    EXPECT_EQ(persisted(), (Value::Dictionary{{"DisconnectedSessionTimeout", 3}}));

    ASSERT_TRUE(mDefaults.remove("DisconnectedSessionTimeout", &error));
    EXPECT_EQ(mDefaults.doubleValue("DisconnectedSessionTimeout"), 10.0);
    // Removing the last key leaves a readable file holding an empty dictionary; persisted() would
    // fail if the file had gone.
    EXPECT_TRUE(persisted().empty());
    // Removing a key that is not there counts as success.
    EXPECT_TRUE(mDefaults.remove("NeverSet", &error));

    // Another instance over the same file has its own registration domain.
    UserDefaults other(mRoot.path(), kDomain);
    EXPECT_FALSE(other.object("Other"));
}

TEST_F(UserDefaultsTests, EveryReadSeesTheFileAsItIsNow)
{
    mDefaults.registerDefaults({{"CERTIFICATE", "none"}});
    persist({{"CERTIFICATE", "expire"}});
    EXPECT_EQ(mDefaults.stringValue("CERTIFICATE"), "expire");
    persist({{"CERTIFICATE", "stage"}});
    EXPECT_EQ(mDefaults.stringValue("CERTIFICATE"), "stage");
    // With the file gone the lookup falls through to the registered value, so nothing read earlier
    // may be kept as an answer.
    std::filesystem::remove(file());
    EXPECT_EQ(mDefaults.stringValue("CERTIFICATE"), "none");

    // A set keeps what a tool wrote meanwhile.
    persist({{"FromTool", true}});
    ASSERT_TRUE(mDefaults.set("FromDaemon", 1));
    EXPECT_EQ(persisted(), (Value::Dictionary{{"FromTool", true}, {"FromDaemon", 1}}));
}

TEST_F(UserDefaultsTests, TypedReadsConvertWhatCanBeConverted)
{
    struct Case {
        std::optional<Value> value;  // nullopt: absent
        double doubleValue;
        std::int64_t integerValue;
        bool boolValue;
        std::optional<std::string> stringValue;
    };
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    // Numbers truncate toward zero (-2.75 gives -2) and clamp to the integer range (1e300 gives
    // kMax). A string converts only if the whole text is a number, spaces around it aside: " 12 "
    // gives 12 but "12abc" gives 0. The boolean follows the unrounded number, so "-0.25" is true
    // although its integer is 0, and words such as "YES" are true without being numeric. Only
    // strings answer stringValue; 7 does not become "7".
    const Case cases[] = {
        {std::nullopt, 0.0, 0, false, std::nullopt},
        {Value(2.75), 2.75, 2, true, std::nullopt},
        {Value(-2.75), -2.75, -2, true, std::nullopt},
        {Value(1e300), 1e300, kMax, true, std::nullopt},
        {Value(0.0), 0.0, 0, false, std::nullopt},
        {Value(7), 7.0, 7, true, std::nullopt},
        {Value(kMax), static_cast<double>(kMax), kMax, true, std::nullopt},
        {Value(true), 1.0, 1, true, std::nullopt},
        {Value(false), 0.0, 0, false, std::nullopt},
        {Value("3.5"), 3.5, 3, true, "3.5"},
        {Value(" 12 "), 12.0, 12, true, " 12 "},
        {Value("-0.25"), -0.25, 0, true, "-0.25"},
        {Value("YES"), 0.0, 0, true, "YES"},
        {Value("true"), 0.0, 0, true, "true"},
        {Value("no"), 0.0, 0, false, "no"},
        {Value("12abc"), 0.0, 0, false, "12abc"},
        {Value("nan"), 0.0, 0, false, "nan"},
        {Value(""), 0.0, 0, false, ""},
        {Value(Value::Data{1, 2}), 0.0, 0, false, std::nullopt},
        {Value(Value::Array{1}), 0.0, 0, false, std::nullopt},
        {Value(Value::date(5)), 0.0, 0, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value->description() : "absent");
        if (c.value) {
            ASSERT_TRUE(mDefaults.set("key", *c.value));
        } else {
            // The cases share one key, so the absent case has to clear it rather than rely on
            // being first in the table.
            ASSERT_TRUE(mDefaults.remove("key"));
        }
        EXPECT_EQ(mDefaults.object("key"), c.value);
        EXPECT_EQ(mDefaults.doubleValue("key"), c.doubleValue);
        EXPECT_EQ(mDefaults.integerValue("key"), c.integerValue);
        EXPECT_EQ(mDefaults.boolValue("key"), c.boolValue);
        EXPECT_EQ(mDefaults.stringValue("key"), c.stringValue);
    }
}

TEST_F(UserDefaultsTests, CorruptFileReadsAsEmptyAndIsNeverOverwritten)
{
    // A well-formed property list whose root is an array: it parses, yet cannot serve as a store.
    std::optional<std::vector<std::uint8_t>> array = PropertyList::writeBinary(Value::Array{"not", "a", "dictionary"});
    ASSERT_TRUE(array);
    // Three depths of damage: no property list at all, a binary signature with no usable body, and
    // a valid list with the wrong root type.
    for (const std::string& content : {std::string("garbage"), std::string("bplist00\x01\x02"), std::string(array->begin(), array->end())}) {
        SCOPED_TRACE(content);
        mRoot.writeFile(file(), content);
        mDefaults.registerDefaults({{"DisconnectedSessionTimeout", 10.0}});

        EXPECT_EQ(mDefaults.doubleValue("DisconnectedSessionTimeout"), 10.0);
        EXPECT_FALSE(mDefaults.object("key"));
        for (bool setting : {true, false}) {
            ErrorPtr error;
            // Remove is held to the same refusal as set, because either one would rewrite the file
            // and lose what it holds. The error pointer is fresh in each round, so an earlier
            // error cannot satisfy the check.
            EXPECT_FALSE(setting ? mDefaults.set("key", 1, &error) : mDefaults.remove("key", &error));
            ASSERT_NE(error, nullptr);
            EXPECT_TRUE(error->is(UserDefaults::kErrorDomain, UserDefaults::kErrorCorruptStore)) << error->verboseDescription();
            EXPECT_NE(error->localizedDescription().find(kDomain), std::string::npos) << error->localizedDescription();
        }
        EXPECT_EQ(mRoot.readFile(file()), content);
    }
}

TEST_F(UserDefaultsTests, ValueThatCannotBeStoredIsRefusedAndTheFileKept)
{
    ASSERT_TRUE(mDefaults.set("kept", "yes"));
    ErrorPtr error;
    // Property lists have no null, so the array cannot be serialized. The failure must come before
    // the old file is replaced, which the last check of this test confirms.
    EXPECT_FALSE(mDefaults.set("bad", Value::Array{Value::null()}, &error));
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(error->is(UserDefaults::kErrorDomain, UserDefaults::kErrorWriteFailed)) << error->verboseDescription();
    EXPECT_EQ(persisted(), (Value::Dictionary{{"kept", "yes"}}));
}

TEST_F(UserDefaultsTests, FileIsPrivateToTheUserAndDomainsStaySeparate)
{
    ASSERT_TRUE(mDefaults.set("key", "mine"));
    EXPECT_EQ(mDefaults.path(), file());
    // Owner read and write only for the file; the directory also needs the execute bit so that its
    // owner can enter it.
    EXPECT_EQ(mRoot.modeOf(file()), 0600u);
    EXPECT_EQ(mRoot.modeOf(file().parent_path()), 0700u);

    UserDefaults host(mRoot.path(), "com.example.host");
    EXPECT_FALSE(host.object("key"));
    // Same root and same key, but the domain names the file, so this write lands in a different
    // one.
    ASSERT_TRUE(host.set("key", "host's"));
    EXPECT_EQ(mDefaults.stringValue("key"), "mine");
}

TEST_F(UserDefaultsTests, ConcurrentSetsLoseNoUpdate)
{
    constexpr int kThreads = 4, kKeysPerThread = 10;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The index t is captured by value because the loop goes on changing it while the threads
        // run.
        threads.emplace_back([this, t] {
            for (int k = 0; k < kKeysPerThread; ++k) {
                // A set has to read the file, change one key and write everything back. If two
                // threads did that from the same starting content, the later write would drop the
                // other's key, and fewer than 4 * 10 = 40 keys would remain.
                EXPECT_TRUE(mDefaults.set("key" + std::to_string(t) + "." + std::to_string(k), k));
                EXPECT_EQ(mDefaults.integerValue("key" + std::to_string(t) + ".0"), 0);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(persisted().size(), static_cast<std::size_t>(kThreads * kKeysPerThread));
}

TEST(UserDefaultsStandardTests, StandardDefaultsLiveInTheDaemonsRoot)
{
    TemporaryDirectory root;
    ::setenv("LEARNERD_ROOT", root.path().c_str(), 1);
    std::shared_ptr<UserDefaults> defaults = UserDefaults::standardDefaults();
    ASSERT_NE(defaults, nullptr);
    // Repeated calls hand out the same object, so values registered through one pointer are seen
    // through the other.
    EXPECT_EQ(UserDefaults::standardDefaults(), defaults);
    EXPECT_EQ(defaults->domain(), "com.quillon.learnerd");
    ASSERT_TRUE(defaults->set("DisconnectedSessionTimeout", 4.0));
    EXPECT_TRUE(std::filesystem::exists(root / "Preferences" / "com.quillon.learnerd.plist"));
}

TEST(UserDefaultsStandardTests, WithoutAValidRootStandardDefaultsKeepOnlyRegisteredValues)
{
    ::setenv("LEARNERD_ROOT", "relative", 1);
    // A relative root is not accepted, yet the caller still gets a usable object: reads answer
    // from registered values, while a set fails with kErrorNoStore instead of pretending to have
    // saved.
    std::shared_ptr<UserDefaults> defaults = UserDefaults::standardDefaults();
    ASSERT_NE(defaults, nullptr);
    defaults->registerDefaults({{"DisconnectedSessionTimeout", 10.0}});
    EXPECT_EQ(defaults->doubleValue("DisconnectedSessionTimeout"), 10.0);
    ErrorPtr error;
    EXPECT_FALSE(defaults->set("DisconnectedSessionTimeout", 1.0, &error));
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(error->is(UserDefaults::kErrorDomain, UserDefaults::kErrorNoStore));
}

} // namespace
