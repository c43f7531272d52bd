/*
 * Checks the simulated application registry: its installed check, the calls its observers get, and
 * the records it hands out. Observer calls wait for the main run loop, so the tests make changes
 * first, run the loop, and then compare what was heard. Records are live views, which is why the
 * last test takes them once and asks them again after each change to the registry or to the
 * restrictions in the profile connection.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/services/PWConstants.h"
#include "platform/services/simulated/SimulatedApplicationRegistry.h"
#include "platform/services/simulated/SimulatedProfileConnection.h"
#include "support/WorkerThread.h"

namespace {

constexpr std::string_view kTeacherApp = "com.example.teacher";

// Records each call with what the registry said of the teacher app at that moment.
class RecordingObserver final : public ApplicationRegistryObserver {
public:
    // The registry is kept by reference and must outlive the observer's last call.
    explicit RecordingObserver(const ApplicationRegistry& registry) : mRegistry(registry) {}

    void applicationInstallsDidStart(const std::vector<ApplicationRecord>& applications) override { record("start", applications); }
    void applicationsDidInstall(const std::vector<ApplicationRecord>& applications) override { record("install", applications); }
    void applicationsDidUninstall(const std::vector<ApplicationRecord>& applications) override { record("uninstall", applications); }

    std::vector<std::string> heard;

private:
    // Builds one line for each call, such as "install: a b", and asks the registry again while the
    // call runs. The suffix therefore tells the state at delivery, not at the time of the change.
    void record(const std::string& call, const std::vector<ApplicationRecord>& applications)
    {
        std::string entry = call + ":";
        for (const auto& application : applications) entry += " " + application.bundleIdentifier;
        heard.push_back(entry + (mRegistry.isApplicationInstalled(kTeacherApp) ? " (installed)" : ""));
    }

    const ApplicationRegistry& mRegistry;
};

// Only install completions matter to it.
class InstallsOnly final : public ApplicationRegistryObserver {
public:
    // Adds the number of applications, not of calls: one call with two applications adds 2.
    void applicationsDidInstall(const std::vector<ApplicationRecord>& applications) override { installs += applications.size(); }
    std::size_t installs = 0;
};

TEST(ApplicationRegistryTests, InstalledCheckAnswersFromTheListAndKeepsTheCallersThread)
{
    WorkerThread worker;
    SimulatedApplicationRegistry::State state;
    state.installedApplications = {"com.example.notes", std::string(kTeacherApp)};
    SimulatedApplicationRegistry registry(std::move(state));
    EXPECT_TRUE(registry.isApplicationInstalled(kTeacherApp));
    // Starts as true, so the false expected below can come only from the query having run on the
    // worker.
    bool fromWorker = true;
    worker.execute([&] { fromWorker = registry.isApplicationInstalled("com.example.missing"); });
    worker.drain();
    EXPECT_FALSE(fromWorker);

    // Draining the worker before this point makes the second query complete, so the order of the
    // two entries is fixed.
    const auto queries = registry.queries();
    ASSERT_EQ(queries.size(), 2U);
    EXPECT_EQ(queries[0].bundleIdentifier, kTeacherApp);
    EXPECT_EQ(queries[0].thread, std::this_thread::get_id());
    EXPECT_EQ(queries[1].bundleIdentifier, "com.example.missing");
    EXPECT_EQ(queries[1].thread, worker.id());
}

TEST(ApplicationRegistryTests, ObserversHearEachChangeAfterItTookEffect)
{
    auto registry = std::make_shared<SimulatedApplicationRegistry>(SimulatedApplicationRegistry::State{});
    auto observer = std::make_shared<RecordingObserver>(*registry);
    auto installsOnly = std::make_shared<InstallsOnly>();
    registry->addObserver(observer);
    // Adding the same observer twice counts once: with the installs-only observer the total is 2,
    // and each change is heard a single time.
    registry->addObserver(observer);
    registry->addObserver(installsOnly);
    EXPECT_EQ(registry->liveObserverCount(), 2U);

    // All three changes are made before the loop runs. By the time "install" is delivered the
    // teacher app is already uninstalled again, so none of the expected lines ends in "
    // (installed)".
    registry->beginInstallingApplications({std::string(kTeacherApp)});
    registry->finishInstallingApplications({std::string(kTeacherApp), "com.example.notes"});
    registry->uninstallApplications({std::string(kTeacherApp)});
    EXPECT_TRUE(observer->heard.empty());
    RunLoop::main().runUntilIdle();
    // The state read in each call is the state when the call runs, after the last change.
    EXPECT_EQ(observer->heard, (std::vector<std::string>{"start: com.example.teacher", "install: com.example.teacher com.example.notes",
                                                         "uninstall: com.example.teacher"}));
    EXPECT_EQ(installsOnly->installs, 2U);
    EXPECT_TRUE(registry->isApplicationInstalled("com.example.notes"));

    // Removed with a call pending: it hears nothing more. One that is gone is forgotten.
    registry->finishInstallingApplications({std::string(kTeacherApp)});
    registry->removeObserver(observer);
    // The test holds the sole owning pointer to this observer, so the reset destroys it. The count
    // then falls to 0 without a removal call, which shows that the registry does not keep its
    // observers alive.
    installsOnly.reset();
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(observer->heard.size(), 3U);
    EXPECT_EQ(registry->liveObserverCount(), 0U);
}

TEST(ApplicationRegistryTests, ARecordAnswersWhatTheRegistryAndTheClientRestrictionsSayWhenAsked)
{
    auto profile = std::make_shared<SimulatedProfileConnection>();
    SimulatedApplicationRegistry::State state;
    state.installedApplications = {"com.example.notes", "com.example.maps", std::string(kTeacherApp)};
    auto registry = std::make_shared<SimulatedApplicationRegistry>(std::move(state), profile);
    const auto notes = registry->recordForBundleIdentifier("com.example.notes");
    const auto maps = registry->recordForBundleIdentifier("com.example.maps");
    const auto missing = registry->recordForBundleIdentifier("com.example.missing");
    // An application that is not installed still gets a record, so callers must ask isInstalled()
    // and not take a non-null record as proof.
    ASSERT_TRUE(notes && maps && missing);
    EXPECT_EQ(notes->bundleIdentifier(), "com.example.notes");
    EXPECT_TRUE(notes->isInstalled());
    EXPECT_FALSE(missing->isInstalled());
    EXPECT_FALSE(notes->isRestricted());

    registry->setApplicationRestricted("com.example.notes", true);
    // Being a removed system application and being installed are separate answers: maps gives true
    // for both.
    registry->setSystemApplicationRemoved("com.example.maps", true);
    EXPECT_TRUE(notes->isRestricted()) << "a record taken earlier reads the registry now";
    EXPECT_TRUE(maps->isRemovedSystemApplication());
    EXPECT_TRUE(maps->isInstalled());
    // Cleared so that the restrictions checked from here on come from the client lists alone.
    registry->setApplicationRestricted("com.example.notes", false);

    // Client restrictions that lock the device to some apps restrict every other one, while they
    // are in force.
    const auto lockTo = [](std::vector<std::string> apps) {
        // Wraps the list in the nested dictionaries of a restriction: intersection, then the app
        // lock feature, then its values.
        Value::Array values;
        for (auto& app : apps) values.emplace_back(std::move(app));
        return Value::Dictionary{{std::string(PWIntersectionKey),
                                  Value::Dictionary{{std::string(PWFeatureAppLockBundleIDs),
                                                     Value::Dictionary{{std::string(PWIntersectionValuesKey), std::move(values)}}}}}};
    };
    ASSERT_TRUE(profile->applyRestrictionDictionary(lockTo({"com.example.notes", "com.example.maps"}), "a", "a", nullptr, nullptr, nullptr));
    // Two lists are now in force, and an app must be on both: {notes, maps} and {notes} leave
    // notes alone, so maps and the teacher app are restricted.
    ASSERT_TRUE(profile->applyRestrictionDictionary(lockTo({"com.example.notes"}), "b", "b", nullptr, nullptr, nullptr));
    EXPECT_FALSE(notes->isRestricted());
    EXPECT_TRUE(maps->isRestricted()) << "every list in force must allow it";
    EXPECT_TRUE(registry->recordForBundleIdentifier(kTeacherApp)->isRestricted());
    // Passing nullopt takes back the list applied under "b". The one under "a" still names maps,
    // so maps is allowed again.
    ASSERT_TRUE(profile->applyRestrictionDictionary(std::nullopt, "b", "b", nullptr, nullptr, nullptr));
    EXPECT_FALSE(maps->isRestricted());
    // From here an apply still reports success without taking effect. A list naming maps alone
    // would restrict notes if it were in force.
    profile->setAppliesTakeNoEffect(true);
    ASSERT_TRUE(profile->applyRestrictionDictionary(lockTo({"com.example.maps"}), "a", "a", nullptr, nullptr, nullptr));
    EXPECT_FALSE(notes->isRestricted()) << "a restriction that took no effect allows everything";
}

} // namespace
