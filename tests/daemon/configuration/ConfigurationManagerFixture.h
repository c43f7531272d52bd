#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <memory>
#include <set>
#include <string>

#include "daemon/configuration/FileManagerAdditions.h"
#include "daemon/configuration/LRNConfigurationManager.h"
#include "daemon/configuration/LRNFileBackedDirectoryDataStore.h"
#include "platform/foundation/DaemonSettings.h"
#include "platform/foundation/ManualClock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PropertyListFile.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/TestLogSink.h"
#include "platform/foundation/UUID.h"
#include "platform/orvellakit/product/OVKConstants.h"
#include "platform/orvellakit/product/OVKCredentialStoreUtility.h"
#include "platform/services/PWConstants.h"
#include "platform/services/linux/FileCredentialStore.h"
#include "platform/services/simulated/SimulatedTablet.h"
#include "support/TemporaryDirectory.h"

// The manager's user store over the real files, counting the writes of each key; the keys in
// `failing` fail to write and leave the file as it was.
class CountingDataStore final : public LRNConfigurationDataStoreProtocol {
public:
    explicit CountingDataStore(std::shared_ptr<LRNConfigurationDataStoreProtocol> files) : mFiles(std::move(files)) {}

    std::optional<Value> lrn_plistObjectForKey(std::string_view key) const override { return mFiles->lrn_plistObjectForKey(key); }
    bool lrn_holdsObjectForKey(std::string_view key) const override { return mFiles->lrn_holdsObjectForKey(key); }
    bool lrn_setPlistObject(const std::optional<Value>& object, std::string_view key) override
    {
        ++writes[std::string(key)];
        if (failing.contains(key)) return false;
        return mFiles->lrn_setPlistObject(object, key);
    }

    std::map<std::string, int, std::less<>> writes;
    std::set<std::string, std::less<>> failing;

private:
    std::shared_ptr<LRNConfigurationDataStoreProtocol> mFiles;
};

// A fresh root for the daemon's default files, the manual clock, the credential store in files
// under the root and a count of the did-update notifications.
class ConfigurationManagerFixture : public testing::Test {
protected:
    static constexpr double kDay = 86400.0;
    static constexpr std::string_view kGroup = "com.quillon.learnerd";

    ConfigurationManagerFixture()
    {
        mObserver = NotificationCenter::defaultCenter()->addObserver(
            std::string(LRNConfigurationManagerDidUpdateConfigurationNotificationName), nullptr, [this](const Notification&) { ++mPosts; });
    }
    ~ConfigurationManagerFixture() override { NotificationCenter::defaultCenter()->removeObserver(mObserver); }

    // The daemon's settings are read once per process: a second test case in the same process
    // would find the first one's root, which is gone.
    void SetUp() override
    {
        std::shared_ptr<const DaemonSettings> settings = DaemonSettings::shared();
        ASSERT_TRUE(settings && settings->root() == mRoot.path())
            << "the daemon's settings name another root than this test's; run one test case per process, as ctest does";
    }

    // Over the default files; with `counting`, the user store is mUserStore.
    std::shared_ptr<LRNConfigurationManager> makeManager(bool counting = false)
    {
        return LRNConfigurationManager::make(nullptr, counting ? userStore() : nullptr, nullptr, mUtility);
    }
    const std::shared_ptr<CountingDataStore>& userStore()
    {
        if (!mUserStore)
            mUserStore = std::make_shared<CountingDataStore>(
                std::make_shared<LRNFileBackedDirectoryDataStore>(FileManagerAdditions::learnerdLibraryURL()));
        return mUserStore;
    }
    int adHocWrites() const { return mUserStore ? mUserStore->writes["AdHocConfiguration.plist"] : 0; }

    std::filesystem::path userFile(std::string_view name) const { return mRoot / "Library" / "learnerd" / name; }

    std::optional<Value::Dictionary> storedAdHocConfiguration() const
    {
        std::optional<Value> value = PropertyListFile::read(userFile("AdHocConfiguration.plist"));
        if (!value || !value->isDictionary()) return std::nullopt;
        return *value->dictionary();
    }
    void storeAdHocConfiguration(const Value::Dictionary& configuration) const
    {
        std::filesystem::create_directories(userFile(""));
        ASSERT_TRUE(PropertyListFile::write(userFile("AdHocConfiguration.plist"), Value(configuration)));
    }
    // Ad-hoc mode on, with the rest of the stored ad-hoc configuration as it is: the stored
    // records become the effective ones.
    void enableAdHocMode(const std::shared_ptr<LRNConfigurationManager>& manager) const
    {
        std::optional<Value::Dictionary> stored = storedAdHocConfiguration();
        ASSERT_TRUE(stored);
        Value::Dictionary configuration = *stored;
        configuration[std::string(kOVKAdHocConfigurationEnabledKey)] = true;
        ASSERT_TRUE(manager->setAdHocConfiguration(configuration));
        ASSERT_EQ(manager->configurationType(), OVKConfigurationTypeAdHoc);
    }
    void storeProfileConfiguration(const Value::Dictionary& configuration) const
    {
        std::filesystem::create_directories(mRoot / "SystemContainer" / "Library");
        ASSERT_TRUE(PropertyListFile::write(mRoot / "SystemContainer" / "Library" / "StudentConfiguration.plist", Value(configuration)));
    }

    // A student identity in the store, valid from now for `validityDays`.
    std::pair<std::shared_ptr<const Identity>, Value::Data> storedIdentity(int validityDays = 730,
                                                                           std::string commonName = "member: student-1 " +
                                                                                                    UUID::random().string())
    {
        ErrorPtr error;
        auto identity = mUtility->createIdentityWithCommonName(commonName, &error, {KeyType::P256, validityDays});
        EXPECT_TRUE(identity) << (error ? error->description() : "");
        std::optional<Value::Data> persistentID = identity ? mUtility->addItem(*identity, kGroup, &error) : std::nullopt;
        EXPECT_TRUE(persistentID) << (error ? error->description() : "");
        return {identity, persistentID.value_or(Value::Data{})};
    }
    // A teacher's certificate in the store.
    std::pair<std::shared_ptr<const Certificate>, Value::Data> storedAnchor(std::string commonName = "leader: Ms Teacher")
    {
        auto identity = mUtility->createIdentityWithCommonName(commonName, nullptr);
        EXPECT_TRUE(identity);
        std::optional<Value::Data> persistentID = identity ? mUtility->addItem(*identity->certificate(), kGroup) : std::nullopt;
        EXPECT_TRUE(persistentID);
        return {identity ? identity->certificate() : nullptr, persistentID.value_or(Value::Data{})};
    }
    bool isStored(const Value::Data& persistentID) const { return static_cast<bool>(mUtility->copyCertificateWithPersistentID(persistentID)); }
    // The items in the store.
    std::size_t storedItemCount() const
    {
        std::size_t count = 0;
        if (std::filesystem::exists(mRoot / "Credentials" / kGroup))
            for (const auto& entry : std::filesystem::directory_iterator(mRoot / "Credentials" / kGroup))
                count += entry.path().extension() == ".cer";
        return count;
    }

    // The simulated tablet's users: a shared device shows its login screen or has a student
    // logged in under an account name.
    static void setDevice(bool shared, bool loginScreen = false, std::string accountName = {})
    {
        SimulatedTablet::shared()->userManager()->setState(
            {.multiUser = shared, .sharedMultiUser = shared, .currentUserIsLoginUser = loginScreen, .currentUserAccountName = std::move(accountName)});
    }

    static std::size_t pendingRecomputes(const std::shared_ptr<LRNConfigurationManager>& manager)
    {
        return RunLoop::main().pendingPerformCount(manager.get(), "updateEffectiveConfiguration");
    }

    std::vector<std::string> errors() const { return mLog->messages(LogLevel::Error); }

    // First: everything below reads its places from the environment.
    struct Root : TemporaryDirectory {
        Root() { ::setenv("LEARNERD_ROOT", path().c_str(), 1); }
    } mRoot;
    std::shared_ptr<ManualClock> mClock = ManualClock::install();
    TestLogSink::Installation mLog = TestLogSink::install();
    std::shared_ptr<OVKCredentialStoreUtility> mUtility =
        OVKCredentialStoreUtility::make(std::make_shared<FileCredentialStore>(mRoot / "Credentials"));
    std::shared_ptr<CountingDataStore> mUserStore;
    NotificationCenter::ObserverToken mObserver;
    int mPosts = 0;
};
