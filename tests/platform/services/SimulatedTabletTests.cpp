#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "platform/foundation/PropertyListFile.h"
#include "platform/services/PWConstants.h"
#include "platform/services/PWProfileConnection.h"
#include "platform/services/UserManager.h"
#include "platform/services/simulated/SimulatedTablet.h"
#include "support/TemporaryDirectory.h"

namespace {

using SettingValue = SimulatedProfileConnection::SettingValue;

constexpr std::string_view kEveryField = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<dict>
  <key>Profile</key>
  <dict>
    <key>Supervised</key><true/>
    <key>SharedDevice</key><true/>
    <key>PasscodeSet</key><true/>
    <key>Settings</key>
    <array>
      <dict>
        <key>Setting</key><string>PWFeatureOrvellaOpenAppAllowed</string>
        <key>Value</key><true/>
        <key>Ask</key><true/>
      </dict>
      <dict>
        <key>Setting</key><string>PWFeatureOrvellaOpenAppAllowed</string>
        <key>ConfigurationUUID</key><string>6B1D2E7A-0C52-4D9B-A2F1-3E0C8B7D9A11:7</string>
        <key>Value</key><integer>0</integer>
      </dict>
    </array>
    <key>Restrictions</key>
    <array><string>PWFeatureOrvellaLockDeviceAllowed</string></array>
    <key>LaterKey</key><string>ignored</string>
  </dict>
  <key>Users</key>
  <dict>
    <key>MultiUser</key><true/>
    <key>SharedMultiUser</key><false/>
    <key>CurrentUserIsLoginUser</key><true/>
    <key>CurrentUserAccountName</key><string>jdoe@example.edu</string>
  </dict>
  <key>Applications</key>
  <array>
    <dict><key>BundleIdentifier</key><string>com.quillon.notes</string></dict>
  </array>
  <key>HomeScreen</key><dict/>
</dict>
</plist>
)";

void expectEveryField(const SimulatedTablet& tablet)
{
    const auto& profile = *tablet.profileConnection();
    EXPECT_TRUE(profile.isSupervised());
    EXPECT_TRUE(profile.isSharedDevice());
    EXPECT_TRUE(profile.isPasscodeSet());
    EXPECT_EQ(profile.storedSetting(PWFeatureOrvellaOpenAppAllowed, std::nullopt), (SettingValue{1, true}));
    EXPECT_EQ(profile.storedSetting(PWFeatureOrvellaOpenAppAllowed, "6B1D2E7A-0C52-4D9B-A2F1-3E0C8B7D9A11:7"),
              (SettingValue{0, false}));
    EXPECT_NE(profile.boolRestrictionForFeature(PWFeatureOrvellaLockDeviceAllowed), 0);
    EXPECT_EQ(profile.boolRestrictionForFeature(PWFeatureOrvellaOpenAppAllowed), 0);
    const auto& users = *tablet.userManager();
    EXPECT_TRUE(users.isMultiUser());
    EXPECT_FALSE(users.isSharedMultiUser()) << "said explicitly, in spite of the shared device";
    EXPECT_TRUE(users.currentUserIsLoginUser());
    EXPECT_EQ(users.currentUserAccountName(), "jdoe@example.edu");
    ASSERT_EQ(tablet.applications().size(), 1u);
    EXPECT_EQ(tablet.applications()[0], Value(Value::Dictionary{{"BundleIdentifier", "com.quillon.notes"}}));
}

TEST(SimulatedTabletTests, LoadsEveryFieldFromXMLAndBinaryFiles)
{
    TemporaryDirectory directory;
    directory.writeFile("Tablet.xml", kEveryField);
    auto fromXML = SimulatedTablet::loadFromFile(directory / "Tablet.xml");
    ASSERT_TRUE(fromXML);
    expectEveryField(*fromXML);

    auto description = PropertyListFile::read(directory / "Tablet.xml");
    ASSERT_TRUE(description);
    ASSERT_TRUE(PropertyListFile::write(directory / "Tablet.plist", *description));
    ErrorPtr error;
    auto fromBinary = SimulatedTablet::loadFromFile(directory / "Tablet.plist", &error);
    ASSERT_TRUE(fromBinary) << error->localizedDescription();
    expectEveryField(*fromBinary);
}

TEST(SimulatedTabletTests, AnUnusableFileIsRefusedNamingTheFile)
{
    struct Case {
        const char* what;
        std::optional<std::string> content;  // none: no file at all
        std::int64_t code;
    };
    const Case cases[] = {
        {"missing", std::nullopt, SimulatedTablet::kErrorUnreadable},
        {"not a property list", "tablet: yes\n", SimulatedTablet::kErrorUnreadable},
        {"cut XML", std::string(kEveryField.substr(0, 200)), SimulatedTablet::kErrorUnreadable},
        {"binary header only", "bplist00", SimulatedTablet::kErrorUnreadable},
        {"top level array", "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>", SimulatedTablet::kErrorWrongKind},
    };
    TemporaryDirectory directory;
    for (const Case& test : cases) {
        const auto path = directory / (std::string(test.what) + ".plist");
        if (test.content) directory.writeFile(path.filename(), *test.content);
        ErrorPtr error;
        EXPECT_EQ(SimulatedTablet::loadFromFile(path, &error), nullptr) << test.what;
        ASSERT_TRUE(error) << test.what;
        EXPECT_TRUE(error->is(SimulatedTablet::kErrorDomain, test.code)) << test.what << ": " << error->description();
        EXPECT_NE(error->localizedDescription().find(path.string()), std::string::npos) << error->localizedDescription();
        ASSERT_TRUE(error->userInfoValue(SimulatedTablet::kErrorFilePathKey)) << test.what;
        EXPECT_EQ(*error->userInfoValue(SimulatedTablet::kErrorFilePathKey), Value(path.string())) << test.what;
        EXPECT_EQ(error->underlyingError() != nullptr, test.code == SimulatedTablet::kErrorUnreadable) << test.what;
    }
}

// A description holding every field, whose one entry each case spoils.
Value::Dictionary validDescription()
{
    return Value::Dictionary{
        {"Profile", Value::Dictionary{{"Supervised", true},
                                      {"Settings", Value::Array{Value::Dictionary{{"Setting", "S"}, {"Value", 1}},
                                                                Value::Dictionary{{"Setting", "S"}, {"ConfigurationUUID", "C"},
                                                                                  {"Value", false}, {"Ask", true}}}},
                                      {"Restrictions", Value::Array{"R", "Q"}}}},
        {"Users", Value::Dictionary{{"MultiUser", true}, {"CurrentUserAccountName", "a"}}},
        {"Applications", Value::Array{Value::Dictionary{{"BundleIdentifier", "A"}, {"DisplayName", "Notes"}}}},
        {"HomeScreen", Value::Dictionary{{"FrontmostApplication", "A"}, {"ScreenLocked", false}}},
        {"DisplayLayout",
         Value::Dictionary{{"InterfaceOrientation", 1},
                           {"Elements", Value::Array{Value::Dictionary{{"LayoutRole", 1}, {"Level", 0}, {"BundleIdentifier", "A"}}}}}},
        {"Media", Value::Dictionary{{"Volume", 0.5}, {"AvailableRoutes", Value::Array{Value::Dictionary{{"RouteDescription", Value::Dictionary{}}}}}}},
        {"Accessibility", Value::Dictionary{{"SteadyModeActive", false}}},
        {"DeviceInformation", Value::Dictionary{{"SerialNumber", "S"}, {"FreeDataCapacity", 1}, {"BatteryLevel", 1.0}}},
        {"Notify", Value::Dictionary{{"States", Value::Dictionary{{"N", 1}}}}},
    };
}

Value& at(Value::Dictionary& description, std::string_view section, std::string_view key)
{
    return description.at(std::string(section)).dictionary()->at(std::string(key));
}

Value::Dictionary& setting(Value::Dictionary& description, std::size_t index)
{
    return *(*at(description, "Profile", "Settings").array())[index].dictionary();
}

// The first entry of an array of dictionaries, at the top level without a section.
Value::Dictionary& first(Value::Dictionary& description, std::string_view section, std::string_view key)
{
    Value& array = section.empty() ? description.at(std::string(key)) : at(description, section, key);
    return *(*array.array())[0].dictionary();
}

TEST(SimulatedTabletTests, AnUnusableKeyIsRefusedNamingTheKey)
{
    struct Case {
        std::string keyPath;
        std::function<void(Value::Dictionary&)> spoil;
        std::int64_t code;
    };
    using D = Value::Dictionary&;
    const Case cases[] = {
        {"Profile", [](D d) { d["Profile"] = Value::Array{}; }, SimulatedTablet::kErrorWrongKind},
        {"Profile.Supervised", [](D d) { at(d, "Profile", "Supervised") = "YES"; }, SimulatedTablet::kErrorWrongKind},
        {"Profile.SharedDevice", [](D d) { (*d["Profile"].dictionary())["SharedDevice"] = 1; }, SimulatedTablet::kErrorWrongKind},
        {"Profile.Settings", [](D d) { at(d, "Profile", "Settings") = Value::Dictionary{}; }, SimulatedTablet::kErrorWrongKind},
        {"Profile.Settings[1]", [](D d) { (*at(d, "Profile", "Settings").array())[1] = "S"; }, SimulatedTablet::kErrorWrongKind},
        {"Profile.Settings[0].Setting", [](D d) { setting(d, 0)["Setting"] = 3; }, SimulatedTablet::kErrorWrongKind},
        {"Profile.Settings[0].Value", [](D d) { setting(d, 0)["Value"] = "1"; }, SimulatedTablet::kErrorWrongKind},
        {"Profile.Settings[1].Ask", [](D d) { setting(d, 1)["Ask"] = 1; }, SimulatedTablet::kErrorWrongKind},
        {"Profile.Settings[1].ConfigurationUUID", [](D d) { setting(d, 1)["ConfigurationUUID"] = Value::Data{}; },
         SimulatedTablet::kErrorWrongKind},
        {"Profile.Restrictions[1]", [](D d) { (*at(d, "Profile", "Restrictions").array())[1] = true; }, SimulatedTablet::kErrorWrongKind},
        {"Users", [](D d) { d["Users"] = "single"; }, SimulatedTablet::kErrorWrongKind},
        {"Users.MultiUser", [](D d) { at(d, "Users", "MultiUser") = 0; }, SimulatedTablet::kErrorWrongKind},
        {"Users.CurrentUserAccountName", [](D d) { at(d, "Users", "CurrentUserAccountName") = false; },
         SimulatedTablet::kErrorWrongKind},
        {"Applications", [](D d) { d["Applications"] = Value::Dictionary{}; }, SimulatedTablet::kErrorWrongKind},
        {"Applications[0]", [](D d) { d["Applications"] = Value::Array{"com.quillon.notes"}; }, SimulatedTablet::kErrorWrongKind},
        {"Profile.Settings[0].Setting", [](D d) { setting(d, 0).erase("Setting"); }, SimulatedTablet::kErrorMissingKey},
        {"Profile.Settings[0].Value", [](D d) { setting(d, 0).erase("Value"); }, SimulatedTablet::kErrorMissingKey},
        {"Profile.Settings[0].Setting", [](D d) { setting(d, 0)["Setting"] = ""; }, SimulatedTablet::kErrorInvalidValue},
        {"Profile.Settings[1].ConfigurationUUID", [](D d) { setting(d, 1)["ConfigurationUUID"] = ""; },
         SimulatedTablet::kErrorInvalidValue},
        {"Profile.Settings[0].Value", [](D d) { setting(d, 0)["Value"] = std::int64_t{1} << 40; }, SimulatedTablet::kErrorInvalidValue},
        {"Profile.Settings[1]", [](D d) { setting(d, 1).erase("ConfigurationUUID"); }, SimulatedTablet::kErrorInvalidValue},
        {"Profile.Restrictions[0]", [](D d) { (*at(d, "Profile", "Restrictions").array())[0] = ""; }, SimulatedTablet::kErrorInvalidValue},
        {"HomeScreen", [](D d) { d["HomeScreen"] = true; }, SimulatedTablet::kErrorWrongKind},
        {"HomeScreen.ScreenLocked", [](D d) { at(d, "HomeScreen", "ScreenLocked") = 1; }, SimulatedTablet::kErrorWrongKind},
        {"HomeScreen.FrontmostApplication", [](D d) { at(d, "HomeScreen", "FrontmostApplication") = ""; },
         SimulatedTablet::kErrorInvalidValue},
        {"Applications[0].BundleIdentifier", [](D d) { first(d, "", "Applications").erase("BundleIdentifier"); },
         SimulatedTablet::kErrorMissingKey},
        {"Applications[0].BundleIdentifier", [](D d) { first(d, "", "Applications")["BundleIdentifier"] = ""; },
         SimulatedTablet::kErrorInvalidValue},
        {"Applications[0].DisplayName", [](D d) { first(d, "", "Applications")["DisplayName"] = 7; }, SimulatedTablet::kErrorWrongKind},
        {"Applications[0].IconPNG", [](D d) { first(d, "", "Applications")["IconPNG"] = "png"; }, SimulatedTablet::kErrorWrongKind},
        {"Applications[1].BundleIdentifier",
         [](D d) { d["Applications"].array()->push_back(Value::Dictionary{{"BundleIdentifier", "A"}}); },
         SimulatedTablet::kErrorInvalidValue},
        {"DisplayLayout.InterfaceOrientation", [](D d) { at(d, "DisplayLayout", "InterfaceOrientation") = 1.0; },
         SimulatedTablet::kErrorWrongKind},
        {"DisplayLayout.Elements[0]", [](D d) { (*at(d, "DisplayLayout", "Elements").array())[0] = "primary"; },
         SimulatedTablet::kErrorWrongKind},
        {"DisplayLayout.Elements[0].LayoutRole", [](D d) { first(d, "DisplayLayout", "Elements").erase("LayoutRole"); },
         SimulatedTablet::kErrorMissingKey},
        {"DisplayLayout.Elements[0].Level", [](D d) { first(d, "DisplayLayout", "Elements")["Level"] = std::int64_t{1} << 40; },
         SimulatedTablet::kErrorInvalidValue},
        {"DisplayLayout.Elements[0].BundleIdentifier", [](D d) { first(d, "DisplayLayout", "Elements").erase("BundleIdentifier"); },
         SimulatedTablet::kErrorMissingKey},
        {"Media.Volume", [](D d) { at(d, "Media", "Volume") = "loud"; }, SimulatedTablet::kErrorWrongKind},
        {"Media.Volume", [](D d) { at(d, "Media", "Volume") = 1.5; }, SimulatedTablet::kErrorInvalidValue},
        {"Media.PickedRoute", [](D d) { (*d["Media"].dictionary())["PickedRoute"] = "speaker"; }, SimulatedTablet::kErrorWrongKind},
        {"Media.AvailableRoutes[0].RouteDescription", [](D d) { first(d, "Media", "AvailableRoutes").clear(); },
         SimulatedTablet::kErrorMissingKey},
        {"Media.AvailableRoutes[0].WirelessDisplayRouteDescription",
         [](D d) { first(d, "Media", "AvailableRoutes")["WirelessDisplayRouteDescription"] = Value::Array{}; },
         SimulatedTablet::kErrorWrongKind},
        {"Accessibility.SteadyModeActive", [](D d) { at(d, "Accessibility", "SteadyModeActive") = "no"; },
         SimulatedTablet::kErrorWrongKind},
        {"DeviceInformation.SerialNumber", [](D d) { at(d, "DeviceInformation", "SerialNumber") = 12; },
         SimulatedTablet::kErrorWrongKind},
        {"DeviceInformation.FreeDataCapacity", [](D d) { at(d, "DeviceInformation", "FreeDataCapacity") = -1; },
         SimulatedTablet::kErrorInvalidValue},
        {"DeviceInformation.BatteryLevel", [](D d) { at(d, "DeviceInformation", "BatteryLevel") = -0.5; },
         SimulatedTablet::kErrorInvalidValue},
        {"Notify.States", [](D d) { at(d, "Notify", "States") = Value::Array{}; }, SimulatedTablet::kErrorWrongKind},
        {"Notify.States.N", [](D d) { (*at(d, "Notify", "States").dictionary())["N"] = true; }, SimulatedTablet::kErrorWrongKind},
        {"Notify.States.N", [](D d) { (*at(d, "Notify", "States").dictionary())["N"] = -2; }, SimulatedTablet::kErrorInvalidValue},
    };
    ASSERT_TRUE(SimulatedTablet::make(validDescription()));
    for (const Case& test : cases) {
        Value::Dictionary description = validDescription();
        test.spoil(description);
        ErrorPtr error;
        EXPECT_EQ(SimulatedTablet::make(description, &error), nullptr) << test.keyPath;
        ASSERT_TRUE(error) << test.keyPath;
        EXPECT_TRUE(error->is(SimulatedTablet::kErrorDomain, test.code)) << test.keyPath << ": " << error->description();
        ASSERT_TRUE(error->userInfoValue(SimulatedTablet::kErrorKeyPathKey)) << test.keyPath;
        EXPECT_EQ(*error->userInfoValue(SimulatedTablet::kErrorKeyPathKey), Value(test.keyPath));
        EXPECT_NE(error->localizedDescription().find(test.keyPath), std::string::npos) << error->localizedDescription();
    }

    // From a file, the error names both.
    TemporaryDirectory directory;
    Value::Dictionary description = validDescription();
    at(description, "Users", "MultiUser") = "YES";
    ASSERT_TRUE(PropertyListFile::write(directory / "Tablet.plist", Value(description)));
    ErrorPtr error;
    EXPECT_EQ(SimulatedTablet::loadFromFile(directory / "Tablet.plist", &error), nullptr);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->localizedDescription(), "The tablet file \"" + (directory / "Tablet.plist").string() +
                                                 "\" cannot be used: \"Users.MultiUser\" must be a boolean, not a string.");
}

TEST(SimulatedTabletTests, ASharedDeviceIsSharedMultiUserUnlessTheUsersSaySo)
{
    struct Case {
        Value::Dictionary users;
        bool multiUser;
        bool sharedMultiUser;
    };
    const Case cases[] = {
        {{}, true, true},
        {{{"SharedMultiUser", false}}, false, false},
        {{{"MultiUser", false}}, false, true},
    };
    for (const Case& test : cases) {
        auto tablet = SimulatedTablet::make({{"Profile", Value::Dictionary{{"SharedDevice", true}}}, {"Users", test.users}});
        ASSERT_TRUE(tablet);
        EXPECT_EQ(tablet->userManager()->isMultiUser(), test.multiUser) << Value(test.users);
        EXPECT_EQ(tablet->userManager()->isSharedMultiUser(), test.sharedMultiUser) << Value(test.users);
    }
    auto empty = SimulatedTablet::make({});
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->userManager()->isMultiUser());
    EXPECT_TRUE(empty->applications().empty());
}

// Each test runs in a process of its own, so the shared tablet is made afresh for each.
class SharedTabletTests : public ::testing::Test {
protected:
    void useEnvironment(const std::optional<std::filesystem::path>& tablet)
    {
        ::setenv("LEARNERD_ROOT", (mDirectory / "root").c_str(), 1);
        ::setenv("LEARNERD_RUNTIME_DIR", (mDirectory / "run").c_str(), 1);
        if (tablet)
            ::setenv("LEARNERD_TABLET", tablet->c_str(), 1);
        else
            ::unsetenv("LEARNERD_TABLET");
    }

    TemporaryDirectory mDirectory;
};

TEST_F(SharedTabletTests, WithoutATabletFileTheBuiltInTabletAnswersForTheServices)
{
    useEnvironment(std::nullopt);
    auto tablet = SimulatedTablet::shared();
    ASSERT_TRUE(tablet);
    EXPECT_EQ(SimulatedTablet::shared(), tablet);
    EXPECT_EQ(PWProfileConnection::sharedConnection(), tablet->profileConnection());
    EXPECT_EQ(UserManager::sharedManager(), tablet->userManager());

    const auto& profile = *tablet->profileConnection();
    EXPECT_FALSE(profile.isSupervised());
    EXPECT_FALSE(profile.isSharedDevice());
    EXPECT_FALSE(profile.isPasscodeSet());
    EXPECT_EQ(profile.appAllowListState(), 0);
    const auto& users = *tablet->userManager();
    EXPECT_FALSE(users.isMultiUser());
    EXPECT_FALSE(users.isSharedMultiUser());
    EXPECT_FALSE(users.currentUserIsLoginUser());
    EXPECT_GE(tablet->applications().size(), 2u);
    EXPECT_TRUE(SimulatedTablet::make(SimulatedTablet::builtInDescription())) << "the built-in description is valid";
}

TEST_F(SharedTabletTests, TheTabletFileOfTheSettingsIsLoaded)
{
    mDirectory.writeFile("Tablet.xml", kEveryField);
    useEnvironment(mDirectory / "Tablet.xml");
    ASSERT_TRUE(SimulatedTablet::shared());
    expectEveryField(*SimulatedTablet::shared());
    EXPECT_TRUE(PWProfileConnection::sharedConnection()->isSupervised());
}

TEST_F(SharedTabletTests, AnUnusableTabletFileLeavesNoServicesAndTheSameErrorEachTime)
{
    useEnvironment(mDirectory / "Missing.plist");
    ErrorPtr first;
    ErrorPtr second;
    EXPECT_EQ(SimulatedTablet::shared(&first), nullptr);
    EXPECT_EQ(SimulatedTablet::shared(&second), nullptr);
    ASSERT_TRUE(first);
    EXPECT_EQ(first, second);
    EXPECT_NE(first->localizedDescription().find("Missing.plist"), std::string::npos);
    EXPECT_EQ(PWProfileConnection::sharedConnection(), nullptr);
    EXPECT_EQ(UserManager::sharedManager(), nullptr);
}

} // namespace
