/*
 * Checks the simulated profile connection: settings with a device-wide value and values for single
 * classes, client restrictions, the app allow-list state, role flags and the call log. Most tests
 * run a sequence on one connection, where each step starts from the state the last one left.
 * Posted names are collected from the default notification centre and are there as soon as the
 * call returns, so no run loop is pumped. The last test repeats the main calls from several
 * threads and compares what was stored with what each thread wrote.
 */
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/services/PWConstants.h"
#include "platform/services/simulated/SimulatedProfileConnection.h"

namespace {

using SettingValue = SimulatedProfileConnection::SettingValue;

constexpr std::string_view kSetting = PWFeatureOrvellaOpenAppAllowed;
// The two class identifiers differ only in the number after the colon, so a lookup that ignored it
// would mix up their values.
constexpr std::string_view kClassA = "6B1D2E7A-0C52-4D9B-A2F1-3E0C8B7D9A11:7";
constexpr std::string_view kClassB = "6B1D2E7A-0C52-4D9B-A2F1-3E0C8B7D9A11:8";
constexpr std::string_view kAppLockClient = "AppLockClient";

// Every name posted on the default center while it lives.
class PostedNames {
public:
    PostedNames()
        : mToken(NotificationCenter::defaultCenter()->addObserver("", nullptr, [this](const Notification& notification) {
              std::lock_guard lock(mMutex);
              mNames.push_back(notification.name());
          }))
    {
    }
    // The callback holds this object's address and the centre lives on, so the observer must go
    // before the object does.
    ~PostedNames() { NotificationCenter::defaultCenter()->removeObserver(mToken); }

    // The names posted since the last take.
    std::vector<std::string> take()
    {
        std::lock_guard lock(mMutex);
        return std::exchange(mNames, {});
    }

private:
    std::mutex mMutex;
    std::vector<std::string> mNames;
    // Declared last because the constructor registers the callback while setting this member, and
    // members are set up in the order they are declared. A post that arrives right then finds the
    // mutex and the list ready.
    NotificationCenter::ObserverToken mToken;
};

// Puts the value and the ask flag into one result, so that a single comparison checks both.
SettingValue read(const SimulatedProfileConnection& connection, std::optional<std::string_view> configurationUUID)
{
    SettingValue result;
    result.value = connection.effectiveBoolValueForSetting(kSetting, configurationUUID, &result.ask);
    return result;
}

// Builds a restriction in two parts: a list holding the one permitted application, and a flag that
// rules out several applications at once. The list is what moves the allow-list state to 1 in the
// tests below.
Value::Dictionary appLockRestriction(std::string_view bundleIdentifier)
{
    return Value::Dictionary{
        {std::string(PWIntersectionKey),
         Value::Dictionary{{std::string(PWFeatureAppLockBundleIDs),
                            Value::Dictionary{{std::string(PWIntersectionValuesKey), Value::Array{bundleIdentifier}}}}}},
        {std::string(PWRestrictedBoolKey),
         Value::Dictionary{{std::string(PWFeatureAppLockMultipleAppsAllowed),
                            Value::Dictionary{{std::string(PWRestrictedBoolValueKey), false},
                                              {std::string(PWRestrictedBoolPreferenceKey), false}}}}},
    };
}

TEST(ProfileConnectionTests, ClassReadsFallBackToTheDeviceWideValueAndAnUnknownSettingReadsNo)
{
    SimulatedProfileConnection connection;
    connection.setSetting(std::string(kSetting), std::nullopt, {1, true});
    connection.setSetting(std::string(kSetting), std::string(kClassA), {0, false});

    // The class's own 0 wins over the device-wide 1, so a stored "no" is not taken for a missing
    // value.
    EXPECT_EQ(read(connection, kClassA), (SettingValue{0, false}));
    // Nothing is stored for this class, so it gets the device-wide value together with its ask
    // flag.
    EXPECT_EQ(read(connection, kClassB), (SettingValue{1, true}));
    EXPECT_EQ(read(connection, std::nullopt), (SettingValue{1, true}));
    bool ask = false;
    EXPECT_EQ(connection.effectiveBoolValueForSetting(kSetting, &ask), 1);
    EXPECT_TRUE(ask);
    EXPECT_EQ(connection.effectiveBoolValueForSetting(kSetting), 1);
    // The ask slot may be null for a class read too.
    EXPECT_EQ(connection.effectiveBoolValueForSetting(kSetting, kClassA, nullptr), 0);

    // Set to true beforehand, so the check below shows that an unknown setting writes false into
    // the slot and does not leave it alone.
    ask = true;
    EXPECT_EQ(connection.effectiveBoolValueForSetting(PWFeatureOrvellaLockDeviceAllowed, kClassA, &ask), 0);
    EXPECT_FALSE(ask);
}

TEST(ProfileConnectionTests, WritesLandOnTheirOwnTargetAndAreRecordedAsMade)
{
    SimulatedProfileConnection connection;
    connection.setSetting(std::string(kSetting), std::nullopt, {1, false});

    connection.setBoolValue(false, true, kSetting, kClassA, false, true, std::nullopt);
    EXPECT_EQ(read(connection, kClassA), (SettingValue{0, true}));
    EXPECT_EQ(read(connection, std::nullopt), (SettingValue{1, false})) << "a class write leaves the device-wide value";
    EXPECT_EQ(read(connection, kClassB), (SettingValue{1, false}));

    // The short form names no flags and no passcode. Its record shows the flags as absent, not as
    // false.
    connection.setBoolValue(true, true, kSetting, std::nullopt);
    EXPECT_EQ(read(connection, std::nullopt), (SettingValue{1, true}));
    EXPECT_EQ(read(connection, kClassA), (SettingValue{0, true})) << "a device-wide write leaves the class value";

    connection.setBoolValue(false, false, kSetting, std::nullopt, false, true, "1234");
    EXPECT_EQ(connection.storedSetting(kSetting, std::nullopt), (SettingValue{0, false}));
    // Reads what is stored without falling back, so a class that was not written has nothing here,
    // although an effective read would give it the device-wide value.
    EXPECT_EQ(connection.storedSetting(kSetting, kClassB), std::nullopt);

    const auto writes = connection.settingWrites();
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[0].configurationUUID, std::string(kClassA));
    EXPECT_EQ(writes[0].value, (SettingValue{0, true}));
    EXPECT_EQ(writes[0].toSystem, false);
    EXPECT_EQ(writes[0].user, true);
    // A write record says whether a passcode came along: not for the first write, but for the
    // third.
    EXPECT_FALSE(writes[0].passcodeGiven);
    EXPECT_EQ(writes[1].configurationUUID, std::nullopt);
    EXPECT_EQ(writes[1].toSystem, std::nullopt) << "the device-wide form has no such flags";
    EXPECT_EQ(writes[2].setting, kSetting);
    EXPECT_TRUE(writes[2].passcodeGiven);
    // Looks at the arguments of every logged call, whatever their key, as a passcode could slip in
    // under any name.
    for (const auto& call : connection.calls())
        for (const auto& [key, value] : call.arguments) EXPECT_NE(value, Value("1234")) << "a passcode reached the call log";
}

TEST(ProfileConnectionTests, TestChangesPostTheirNotificationsOnlyWhenTheStateChanges)
{
    // One row of the table: a label for failure messages, the change to make, and the names it has
    // to post.
    struct Step {
        const char* what;
        std::function<void(SimulatedProfileConnection&)> action;
        std::vector<std::string> posted;
    };
    const std::string restrictions(PWProfileConnection::kRestrictionsChangedNotification);
    const std::string allowList(PWProfileConnection::kAppAllowListChangedNotification);
    const std::string cloud(PWProfileConnection::kCloudConfigurationChangedNotification);
    // Order matters, as the rows share one connection. Nearly every change is made twice, and the
    // repeat must post nothing. Going back to a derived allow-list state posts because the value
    // drops from 4 to 0. The last row posts by name and needs no change of state.
    const std::vector<Step> steps = {
        {"restrict", [](auto& c) { c.setRestriction(std::string(kSetting), 1); }, {restrictions}},
        {"restrict again", [](auto& c) { c.setRestriction(std::string(kSetting), 1); }, {}},
        {"lift", [](auto& c) { c.setRestriction(std::string(kSetting), 0); }, {restrictions}},
        {"lift again", [](auto& c) { c.setRestriction(std::string(kSetting), 0); }, {}},
        {"supervise", [](auto& c) { c.setSupervised(true); }, {cloud}},
        {"supervise again", [](auto& c) { c.setSupervised(true); }, {}},
        {"allow-list state 4", [](auto& c) { c.setAppAllowListState(4); }, {allowList}},
        {"allow-list state 4 again", [](auto& c) { c.setAppAllowListState(4); }, {}},
        {"derive it again (0)", [](auto& c) { c.setAppAllowListState(std::nullopt); }, {allowList}},
        {"passcode and sharing", [](auto& c) { c.setPasscodeSet(true); c.setSharedDevice(true); }, {}},
        {"post by name", [&](auto& c) { c.postNotification(cloud); }, {cloud}},
    };
    SimulatedProfileConnection connection;
    PostedNames posted;
    for (const Step& step : steps) {
        step.action(connection);
        // Taking after each step empties the list, so an unexpected name is blamed on the step
        // that caused it.
        EXPECT_EQ(posted.take(), step.posted) << step.what;
    }
    EXPECT_EQ(connection.boolRestrictionForFeature(kSetting), 0);
    EXPECT_TRUE(connection.isSupervised());
    EXPECT_TRUE(connection.isPasscodeSet());
    EXPECT_TRUE(connection.isSharedDevice());
    connection.setRestriction(std::string(kSetting), 2);
    EXPECT_EQ(connection.boolRestrictionForFeature(kSetting), 2);
    // A feature without a restriction reads as 0, the same as one whose restriction was lifted.
    EXPECT_EQ(connection.boolRestrictionForFeature(PWFeatureOrvellaOpenURLAllowed), 0);
}

// One client's restrictions through a sequence of applies, lifts, refusals and applies without effect.
TEST(ProfileConnectionTests, ApplyLiftRefuseAndNoEffect)
{
    const ErrorPtr refusal = Error::make("PWErrorDomain", 9);
    const Value::Dictionary lock = appLockRestriction("com.quillon.notes");
    const Value::Dictionary other = appLockRestriction("com.quillon.books");
    // A valid restriction that has no application list, which is not the same as having no
    // restriction: it is stored, but the allow-list state is 0.
    const Value::Dictionary noApps{{std::string(PWRestrictedBoolKey), Value::Dictionary{}}};
    const Value::Array apps{Value::Dictionary{{std::string(kPWAppWhitelistIdentifierKey), "com.quillon.notes"}}};
    const std::string restrictions(PWProfileConnection::kRestrictionsChangedNotification);
    const std::string allowList(PWProfileConnection::kAppAllowListChangedNotification);

    // The first fields are the input of a step and the rest is what it must lead to. An absent
    // restriction stands for a lift, and a null error for an apply that is not refused.
    struct Step {
        const char* what;
        std::optional<Value::Dictionary> restriction;
        ErrorPtr applyError;
        bool noEffect = false;
        bool accepted = true;
        // Tells whether the client's stored restriction changed, while the next field tells
        // whether anything changed in effect. The two can differ in both directions.
        bool restrictionChanged = false;
        bool effectiveChanged = false;
        // What the client has stored after the step; a refused step leaves what was there before.
        std::optional<Value::Dictionary> stored;
        int allowListState = 0;
        std::vector<std::string> posted;
    };
    // The rows build on each other. The lock without effect is stored, so the first flag is true,
    // but the state stays 0 and nothing is posted. When the same lock is then applied normally,
    // the stored value is equal and the first flag is false, while the second is true and the
    // state goes from 0 to 1. Swapping the application keeps the state at 1, so only the
    // restrictions name is posted.
    const std::vector<Step> steps = {
        {"lock", lock, nullptr, false, true, true, true, lock, 1, {restrictions, allowList}},
        {"same lock again", lock, nullptr, false, true, false, false, lock, 1, {}},
        {"refused lift", std::nullopt, refusal, false, false, false, false, lock, 1, {}},
        {"lift", std::nullopt, nullptr, false, true, true, true, std::nullopt, 0, {restrictions, allowList}},
        {"lift again", std::nullopt, nullptr, false, true, false, false, std::nullopt, 0, {}},
        {"refused lock", lock, refusal, false, false, false, false, std::nullopt, 0, {}},
        {"lock without effect", lock, nullptr, true, true, true, false, lock, 0, {}},
        {"same lock, now in effect", lock, nullptr, false, true, false, true, lock, 1, {restrictions, allowList}},
        {"another app", other, nullptr, false, true, true, true, other, 1, {restrictions}},
        {"no app list", noApps, nullptr, false, true, true, true, noApps, 0, {restrictions, allowList}},
    };

    SimulatedProfileConnection connection;
    PostedNames posted;
    for (const Step& step : steps) {
        // Both switches are set anew for every step, so a refusal or a missing effect does not
        // carry over to the next one.
        connection.setApplyError(step.applyError);
        connection.setAppliesTakeNoEffect(step.noEffect);
        // Starts each flag at the opposite of what is expected, so a call that leaves its slot
        // untouched fails the check.
        bool restrictionChanged = !step.restrictionChanged;
        bool effectiveChanged = !step.effectiveChanged;
        ErrorPtr error;
        // A lift goes through the shorter form, which takes no application options. Both forms
        // report through the same three slots.
        const bool accepted = step.restriction
                                  ? connection.applyRestrictionDictionary(step.restriction, apps, kAppLockClient, kAppLockClient,
                                                                          std::nullopt, std::nullopt, &restrictionChanged,
                                                                          &effectiveChanged, &error)
                                  : connection.applyRestrictionDictionary(std::nullopt, kAppLockClient, kAppLockClient,
                                                                          &restrictionChanged, &effectiveChanged, &error);
        EXPECT_EQ(accepted, step.accepted) << step.what;
        // A refusal hands back the error that was set on the connection, and an accepted call
        // leaves the slot null.
        EXPECT_EQ(error, accepted ? nullptr : refusal) << step.what;
        EXPECT_EQ(restrictionChanged, step.restrictionChanged) << step.what;
        EXPECT_EQ(effectiveChanged, step.effectiveChanged) << step.what;
        EXPECT_EQ(connection.clientRestrictionsForClientUUID(kAppLockClient), step.stored) << step.what;
        EXPECT_EQ(connection.appAllowListState(), step.allowListState) << step.what;
        EXPECT_EQ(posted.take(), step.posted) << step.what;
    }
    // Restrictions are kept by client, so another client sees nothing of the ones applied here.
    EXPECT_EQ(connection.clientRestrictionsForClientUUID("AnotherClient"), std::nullopt);
    EXPECT_TRUE(connection.applyRestrictionDictionary(std::nullopt, kAppLockClient, kAppLockClient, nullptr, nullptr, nullptr))
        << "the out slots are optional";

    const auto calls = connection.calls();
    // Finds the first apply in the log, which is the opening lock step, so its arguments can be
    // compared with known values.
    const auto apply = std::find_if(calls.begin(), calls.end(), [](const auto& call) { return call.function == "applyRestrictionDictionary"; });
    ASSERT_NE(apply, calls.end());
    EXPECT_EQ(apply->arguments.at("Restriction"), Value(lock));
    EXPECT_EQ(apply->arguments.at("AppsAndOptions"), Value(apps));
    EXPECT_EQ(apply->arguments.at("ClientUUID"), Value(kAppLockClient));
}

TEST(ProfileConnectionTests, RoleFlagsAndTheCallLogKeepTheCallersThread)
{
    SimulatedProfileConnection connection;
    // Before anybody sets it, a role is absent, which is different from false.
    EXPECT_EQ(connection.studentRoleEnabled(), std::nullopt);
    EXPECT_EQ(connection.instructorRoleEnabled(), std::nullopt);

    connection.setOrvellaStudentRoleEnabled(true);
    std::thread::id worker;
    // The thread is joined before its identifier and the flags are read, so those reads need no
    // lock, and the order of the two logged calls is certain.
    std::thread([&] {
        worker = std::this_thread::get_id();
        connection.setOrvellaInstructorRoleEnabled(false);
    }).join();

    EXPECT_EQ(connection.studentRoleEnabled(), true);
    EXPECT_EQ(connection.instructorRoleEnabled(), false);
    const auto calls = connection.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].function, "setOrvellaStudentRoleEnabled");
    EXPECT_EQ(calls[0].thread, std::this_thread::get_id());
    EXPECT_EQ(calls[1].function, "setOrvellaInstructorRoleEnabled");
    EXPECT_EQ(calls[1].arguments.at("Enabled"), Value(false));
    EXPECT_EQ(calls[1].thread, worker);
}

// Writers on several threads, as the configuration manager's queue and the main thread are,
// while others read and apply: every write lands and the sanitizers see no race.
TEST(ProfileConnectionTests, ConcurrentWritesReadsAndAppliesAllLand)
{
    constexpr int kThreads = 4;
    constexpr int kWrites = 200;
    SimulatedProfileConnection connection;
    // The callback runs on the writing threads here, which is why the collector locks its list.
    PostedNames posted;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&connection, t] {
            // Each thread has its own class and client names, so its class writes and restrictions
            // can be checked exactly afterwards.
            const std::string uuid = "Class" + std::to_string(t);
            const std::string client = "Client" + std::to_string(t);
            for (int i = 0; i < kWrites; ++i) {
                const std::string setting = "Setting" + std::to_string(i);
                connection.setBoolValue(true, (i % 2) != 0, setting, uuid, false, true, std::nullopt);
                // All threads write the same device-wide settings with different values. Which one
                // comes last is open, so these writes are counted at the end but their values are
                // not compared.
                connection.setBoolValue(t == 0, false, setting, std::nullopt);
                bool ask = false;
                (void)connection.effectiveBoolValueForSetting(setting, uuid, &ask);
                (void)connection.appAllowListState();
                // Odd rounds lock and even rounds lift. The last round is 199, so every client
                // ends up locked.
                connection.applyRestrictionDictionary(i % 2 ? std::optional(appLockRestriction("app")) : std::nullopt, client,
                                                      client, nullptr, nullptr, nullptr);
            }
        });
    }
    for (auto& thread : threads) thread.join();

    // Four threads make 200 rounds of two writes each, so 1600 records must be there; fewer would
    // mean that a write was lost.
    EXPECT_EQ(connection.settingWrites().size(), static_cast<std::size_t>(kThreads * kWrites * 2));
    // The value was always written as true, and the ask flag is true for odd rounds, so a mix-up
    // between neighbouring settings would show.
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kWrites; ++i)
            EXPECT_EQ(connection.storedSetting("Setting" + std::to_string(i), "Class" + std::to_string(t)),
                      (SettingValue{1, (i % 2) != 0}));
    EXPECT_EQ(connection.appAllowListState(), 1) << "each client's last apply locked the device";
}

} // namespace
