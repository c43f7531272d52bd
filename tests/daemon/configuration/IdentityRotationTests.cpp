#include "tests/daemon/configuration/ConfigurationManagerFixture.h"

#include "platform/foundation/UserDefaults.h"

namespace {

const std::string kCurrentKey(kOVKAdHocConfigurationStudentIdentityPersistentIDKey);
const std::string kStagedKey(kOVKAdHocConfigurationStagedStudentIdentityPersistentIDKey);

class IdentityRotationTest : public ConfigurationManagerFixture {
protected:
    // An ad-hoc configuration whose current identity was made `age` seconds ago for
    // `validityDays`, with a staged one when asked, as the file of a running device holds it.
    void storeIdentities(int validityDays, double age, bool staged)
    {
        auto current = storedIdentity(validityDays, "member: student-1 current");
        Value::Dictionary configuration{{std::string(kOVKAdHocConfigurationStudentIdentifierKey), "student-1"},
                                        {std::string(kOVKAdHocConfigurationEnabledKey), true},
                                        {kCurrentKey, current.second}};
        mCurrent = current;
        if (staged) {
            mStaged = storedIdentity(730, "member: student-1 staged");
            configuration[kStagedKey] = mStaged.second;
        }
        storeAdHocConfiguration(configuration);
        mClock->advance(age);
    }
    std::optional<Value::Data> storedID(const std::string& key) const
    {
        std::optional<Value::Dictionary> stored = storedAdHocConfiguration();
        auto it = stored ? stored->find(key) : Value::Dictionary::iterator();
        if (!stored || it == stored->end() || !it->second.isData()) return std::nullopt;
        return *it->second.data();
    }

    std::pair<std::shared_ptr<const Identity>, Value::Data> mCurrent;
    std::pair<std::shared_ptr<const Identity>, Value::Data> mStaged;
};

TEST_F(IdentityRotationTest, StagesHalfAYearAheadAndSwapsADayBeforeTheExpiry)
{
    enum class Effect { Nothing, KeepStaged, Stage, SwapAndStage };
    struct Case {
        const char* name;
        int validityDays;
        double age;
        bool staged;
        std::optional<std::string> override;
        Effect effect;
    };
    const Case cases[] = {
        {"100 days left", 100, 0, false, std::nullopt, Effect::Stage},
        {"300 days left", 300, 0, false, std::nullopt, Effect::Nothing},
        {"183.5 days left", 730, 546.5 * kDay, false, std::nullopt, Effect::Stage},
        {"a little more", 730, 546.5 * kDay - 60, false, std::nullopt, Effect::Nothing},
        {"staged, 100 days left", 100, 0, true, std::nullopt, Effect::KeepStaged},
        {"staged, 12 hours left", 1, kDay / 2, true, std::nullopt, Effect::SwapAndStage},
        {"staged, expired", 1, 2 * kDay, true, std::nullopt, Effect::SwapAndStage},
        {"stage override", 700, 0, false, "Stage", Effect::Stage},
        {"stage override with one staged", 700, 0, true, "sTaGe", Effect::KeepStaged},
        {"expire override", 700, 0, true, "EXPIRE", Effect::SwapAndStage},
        {"expire override without one staged", 700, 0, false, "expire", Effect::Stage},
        {"another override", 100, 0, false, "never", Effect::Stage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(mRoot / "Credentials");
        mUserStore.reset();
        auto defaults = UserDefaults::standardDefaults();
        if (c.override) {
            ASSERT_TRUE(defaults->set("CERTIFICATE", *c.override));
        } else {
            ASSERT_TRUE(defaults->remove("CERTIFICATE"));
        }
        storeIdentities(c.validityDays, c.age, c.staged);

        auto manager = makeManager(true);
        const std::optional<Value::Data> current = storedID(kCurrentKey);
        ASSERT_TRUE(current);
        const std::optional<Value::Data> staged = storedID(kStagedKey);
        switch (c.effect) {
        case Effect::Nothing:
        case Effect::KeepStaged:
            EXPECT_EQ(adHocWrites(), 0);
            EXPECT_EQ(*current, mCurrent.second);
            EXPECT_TRUE(manager->adHocIdentity()->isEqual(*mCurrent.first));
            if (c.effect == Effect::Nothing) {
                EXPECT_FALSE(staged);
                EXPECT_FALSE(manager->stagedAdHocIdentity());
            } else {
                ASSERT_TRUE(staged);
                EXPECT_EQ(*staged, mStaged.second);
                EXPECT_TRUE(manager->stagedAdHocIdentity()->isEqual(*mStaged.first));
            }
            break;
        case Effect::Stage:
        case Effect::SwapAndStage: {
            EXPECT_EQ(adHocWrites(), 1);
            const auto& expectedCurrent = c.effect == Effect::Stage ? mCurrent : mStaged;
            EXPECT_EQ(*current, expectedCurrent.second);
            EXPECT_TRUE(manager->adHocIdentity()->isEqual(*expectedCurrent.first));
            ASSERT_TRUE(staged);
            EXPECT_NE(*staged, mCurrent.second);
            EXPECT_NE(*staged, mStaged.second);
            auto successor = mUtility->copyIdentityWithPersistentID(*staged);
            ASSERT_TRUE(successor);
            EXPECT_TRUE(manager->stagedAdHocIdentity()->isEqual(*successor));
            EXPECT_EQ(successor->certificate()->commonNames().front().rfind("member: student-1 ", 0), 0U);
            // The replaced identity is gone from the store, and only it.
            EXPECT_EQ(isStored(mCurrent.second), c.effect == Effect::Stage);
            EXPECT_EQ(storedItemCount(), c.effect == Effect::Stage ? 2U + c.staged : 2U);
            break;
        }
        }
        EXPECT_TRUE(manager->hasIdentities());
        EXPECT_EQ(manager->configurationType(), OVKConfigurationTypeAdHoc);
    }
}

TEST_F(IdentityRotationTest, TheDailyCheckRotatesAnIdentityThroughItsLife)
{
    auto manager = makeManager();
    const auto first = manager->adHocIdentity();
    ASSERT_TRUE(first);
    // Made now for 730 days: a successor is due after 546.5 days, the swap after 729.
    mClock->advance(546 * kDay);
    EXPECT_FALSE(manager->stagedAdHocIdentity());
    mClock->advance(kDay);
    const auto successor = manager->stagedAdHocIdentity();
    ASSERT_TRUE(successor);
    EXPECT_EQ(manager->adHocIdentity(), first);

    mClock->advance(181 * kDay);
    EXPECT_EQ(manager->adHocIdentity(), first);
    EXPECT_EQ(manager->stagedAdHocIdentity(), successor);
    mClock->advance(kDay);
    ASSERT_TRUE(manager->adHocIdentity());
    EXPECT_TRUE(manager->adHocIdentity()->isEqual(*successor));
    ASSERT_TRUE(manager->stagedAdHocIdentity());
    EXPECT_FALSE(manager->stagedAdHocIdentity()->isEqual(*successor));
    EXPECT_EQ(storedItemCount(), 2U);

    // What a restart finds is what was in use.
    auto restarted = makeManager();
    EXPECT_TRUE(restarted->adHocIdentity()->isEqual(*successor));
    EXPECT_TRUE(restarted->stagedAdHocIdentity()->isEqual(*manager->stagedAdHocIdentity()));
}

TEST_F(IdentityRotationTest, AFailedWriteKeepsTheIdentitiesInUseUntilALaterRecomputeSucceeds)
{
    storeIdentities(1, kDay / 2, true);
    const std::string bytes = mRoot.readFile("Library/learnerd/AdHocConfiguration.plist");
    userStore()->failing.insert("AdHocConfiguration.plist");

    auto manager = makeManager(true);
    EXPECT_EQ(adHocWrites(), 1);
    EXPECT_EQ(mRoot.readFile("Library/learnerd/AdHocConfiguration.plist"), bytes);
    ASSERT_TRUE(manager->adHocIdentity());
    EXPECT_TRUE(manager->adHocIdentity()->isEqual(*mCurrent.first));
    ASSERT_TRUE(manager->stagedAdHocIdentity());
    EXPECT_TRUE(manager->stagedAdHocIdentity()->isEqual(*mStaged.first));
    EXPECT_TRUE(manager->hasIdentities());
    // Both are still in the store, and no successor was left behind there.
    EXPECT_TRUE(mUtility->copyIdentityWithPersistentID(mCurrent.second));
    EXPECT_EQ(storedItemCount(), 2U);
    EXPECT_TRUE(mLog->contains("Failed to write the rotated ad-hoc configuration"));

    userStore()->failing.clear();
    manager->updateEffectiveConfiguration();
    EXPECT_EQ(adHocWrites(), 2);
    EXPECT_TRUE(manager->adHocIdentity()->isEqual(*mStaged.first));
    EXPECT_EQ(storedID(kCurrentKey), mStaged.second);
    EXPECT_FALSE(isStored(mCurrent.second));
    EXPECT_EQ(storedItemCount(), 2U);
}

TEST_F(IdentityRotationTest, AReplacedIdentityThatCannotBeRemovedIsLoggedAndTheSwapGoesOn)
{
    storeIdentities(730, 0, true);
    ASSERT_TRUE(mUtility->removeItemWithPersistentID(mCurrent.second));

    // No current identity counts as one that has expired.
    auto manager = makeManager(true);
    EXPECT_TRUE(mLog->contains("Failed to remove expired identity certificate from the credential store"));
    EXPECT_EQ(adHocWrites(), 1);
    EXPECT_EQ(storedID(kCurrentKey), mStaged.second);
    ASSERT_TRUE(manager->adHocIdentity());
    EXPECT_TRUE(manager->adHocIdentity()->isEqual(*mStaged.first));
    EXPECT_TRUE(manager->stagedAdHocIdentity());
}

}  // namespace
