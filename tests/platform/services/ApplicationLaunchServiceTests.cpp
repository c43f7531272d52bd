/*
 * Runs the simulated launch service against a simulated home screen and display layout, and checks
 * what an open records, answers and brings to the front. The fixture wires the three together, so
 * an open made through the launch service is observed in the layout's primary element. Two things
 * have to be moved by hand: the run loop or worker, which delivers answers, and the manual clock,
 * which lets the frontmost delay pass. A test that skips either step sees the state before the
 * effect.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/ManualClock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/services/simulated/SimulatedApplicationLaunchService.h"
#include "platform/services/simulated/SimulatedDisplayLayoutService.h"
#include "platform/services/simulated/SimulatedHomarchService.h"
#include "support/WorkerThread.h"

namespace {

constexpr double kDelay = SimulatedApplicationLaunchService::kDefaultFrontmostDelay;

class ApplicationLaunchServiceTest : public ::testing::Test {
protected:
    ApplicationLaunchServiceTest()
    {
        // The home screen starts with an application in front, so the last check of the final
        // test, which finds none, shows a change and not the starting state.
        SimulatedHomarchService::State home;
        home.frontmostApplication = "com.example.maps";
        homeScreen = std::make_shared<SimulatedHomarchService>(std::move(home), std::make_shared<SimulatedNotifyService>());
        layout = std::make_shared<SimulatedDisplayLayoutService>(SimulatedDisplayLayoutService::State{});
        launch = std::make_shared<SimulatedApplicationLaunchService>(homeScreen, layout);
    }

    // Opens the application and answers what the service said, once it said it.
    void open(const std::string& bundleIdentifier, std::vector<ErrorPtr>& answers)
    {
        // The callback keeps a reference to the caller's vector, so the vector must outlive the
        // answer, also when the answer is held and released later. Running the loop delivers
        // answers but leaves the clock alone.
        launch->openApplication(bundleIdentifier, {{"Option", true}}, [&answers](ErrorPtr error) { answers.push_back(std::move(error)); });
        RunLoop::main().runUntilIdle();
    }

    std::optional<std::string> primary() const
    {
        // A new monitor is made for each call and read at once. The result is the first element
        // with the primary role, or nullopt if the layout has none.
        for (const auto& element : layout->makeLayoutMonitor(0, nullptr)->currentLayout().elements)
            if (element.layoutRole == DisplayLayoutElement::kRolePrimary) return element.bundleIdentifier;
        return std::nullopt;
    }

    // Member initialisers run before the constructor body, so the manual clock is in place before
    // the services are made.
    std::shared_ptr<ManualClock> clock = ManualClock::install();
    std::shared_ptr<SimulatedHomarchService> homeScreen;
    std::shared_ptr<SimulatedDisplayLayoutService> layout;
    std::shared_ptr<SimulatedApplicationLaunchService> launch;
};

TEST_F(ApplicationLaunchServiceTest, OpensAreRecordedAndAnsweredInTurnWithTheScriptedErrorsThenWithSuccess)
{
    WorkerThread worker;
    launch->setCallbackExecutor(worker);
    const ErrorPtr refused = Error::make("Launch", 4);
    // Scripted results are used up one for each open, and a null entry takes a turn as a success:
    // the first open gets refused, the second the null, and the third finds the script empty and
    // succeeds.
    launch->failNextOpen(refused);
    launch->failNextOpen(nullptr);

    std::vector<ErrorPtr> answers;
    std::vector<std::thread::id> threads;
    for (const char* identifier : {"com.example.notes", "com.example.books", "com.example.camera"})
        launch->openApplication(identifier, {{"Option", true}}, [&](ErrorPtr error) {
            answers.push_back(std::move(error));
            threads.push_back(std::this_thread::get_id());
        });
    // The callbacks fill both vectors on the worker without a lock, so they may be read here only
    // once the worker has drained.
    worker.drain();

    EXPECT_EQ(answers, (std::vector<ErrorPtr>{refused, nullptr, nullptr}));
    EXPECT_EQ(threads, (std::vector<std::thread::id>(3, worker.id())));
    const auto opens = launch->opens();
    ASSERT_EQ(opens.size(), 3u);
    EXPECT_EQ(opens[0].options, (Value::Dictionary{{"Option", true}}));
    // The open is recorded on the calling thread even though its answer arrives on the worker.
    EXPECT_EQ(opens[0].thread, std::this_thread::get_id());
    EXPECT_EQ(launch->openedBundleIdentifiers(),
              (std::vector<std::string>{"com.example.notes", "com.example.books", "com.example.camera"}));
}

TEST_F(ApplicationLaunchServiceTest, HeldAnswersWaitForTheirRelease)
{
    std::vector<ErrorPtr> answers;
    launch->setAnswersHeld(true);
    open("com.example.notes", answers);
    EXPECT_TRUE(answers.empty());
    EXPECT_EQ(launch->opens().size(), 1u) << "recorded when asked";

    launch->setAnswersHeld(false);
    launch->releaseHeldAnswers();
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(answers, std::vector<ErrorPtr>{nullptr});
}

TEST_F(ApplicationLaunchServiceTest, AnOpenedApplicationComesToTheFrontLaterUnlessTheOpenFailedOrTheScreenIsLocked)
{
    std::vector<ErrorPtr> answers;
    open("com.example.notes", answers);
    EXPECT_EQ(primary(), std::nullopt) << "not at once";
    clock->advance(kDelay);
    EXPECT_EQ(primary(), "com.example.notes");

    launch->failNextOpen(Error::make("Launch", 4));
    open("com.example.books", answers);
    clock->advance(kDelay);
    EXPECT_EQ(primary(), "com.example.notes");

    // The lock stays on until the delay has passed, so notes keeps its place.
    homeScreen->setScreenLocked(true);
    open("com.example.books", answers);
    clock->advance(kDelay);
    EXPECT_EQ(primary(), "com.example.notes");
    homeScreen->setScreenLocked(false);

    // With no delay set, an opened application does not come forward however far the clock moves;
    // ten delays stand for that.
    launch->setFrontmostDelay(std::nullopt);
    open("com.example.books", answers);
    clock->advance(10 * kDelay);
    EXPECT_EQ(primary(), "com.example.notes");

    // The home screen itself: no application shown, none in front.
    launch->setFrontmostDelay(kDelay);
    open(std::string(SimulatedApplicationLaunchService::kHomeScreenBundleIdentifier), answers);
    clock->advance(kDelay);
    EXPECT_EQ(primary(), std::nullopt);
    EXPECT_EQ(homeScreen->frontmostApplicationDisplayIdentifier(), std::nullopt);
}

}  // namespace
