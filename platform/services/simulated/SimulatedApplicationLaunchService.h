#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/services/ApplicationLaunchService.h"
#include "platform/services/simulated/SimulatedCallbackExecutor.h"

class SimulatedDisplayLayoutService;
class SimulatedHomarchService;

// The simulated tablet's application launch. Each open is recorded and answered through the
// callback executor: with the next scripted error, else with success. An application opened
// with success comes to the front a while later (on the main run loop's clock) unless the screen
// is locked by then: it becomes the main display's primary element, or, for the home screen
// itself, the main display shows no application and the home screen none in front.
class SimulatedApplicationLaunchService final : public ApplicationLaunchService {
public:
    static constexpr std::string_view kHomeScreenBundleIdentifier = "com.quillon.homarch";
    static constexpr double kDefaultFrontmostDelay = 0.5;

    // One open, as the caller asked for it, with the thread it came from.
    struct Open {
        std::string bundleIdentifier;
        Value::Dictionary options;
        std::thread::id thread;
    };

    SimulatedApplicationLaunchService(std::shared_ptr<SimulatedHomarchService> homeScreen,
                                      std::shared_ptr<SimulatedDisplayLayoutService> displayLayout);

    // The service.
    void openApplication(std::string bundleIdentifier, Value::Dictionary options,
                         std::function<void(ErrorPtr error)> completion) override;

    // Driving the device.
    // Scripts the answer of the first open not yet scripted: the error, or success for nullptr.
    // Opens with no script left answer with success.
    void failNextOpen(ErrorPtr error);
    // While held, answers wait for releaseHeldAnswers(), which hands them on in order.
    void setAnswersHeld(bool held);
    void releaseHeldAnswers();
    // How long after its answer an opened application comes to the front; none: never.
    void setFrontmostDelay(std::optional<double> seconds);
    void setCallbackExecutor(Executor& executor) { mCallbacks.choose(executor); }
    // What follows an open's success: the application comes to the front after the delay, unless
    // the screen is locked by then. Safe from any thread.
    void bringToFrontLater(const std::string& bundleIdentifier);

    // Reading back.
    std::vector<Open> opens() const;
    std::vector<std::string> openedBundleIdentifiers() const;

    std::string_view className() const override { return "SimulatedApplicationLaunchService"; }

private:
    struct Answer {
        std::string bundleIdentifier;
        ErrorPtr error;
        std::function<void(ErrorPtr)> completion;
    };

    void deliver(Answer answer);
    // On the main run loop.
    void bringToFront(const std::string& bundleIdentifier);

    const std::weak_ptr<SimulatedHomarchService> mHomeScreen;
    const std::weak_ptr<SimulatedDisplayLayoutService> mDisplayLayout;
    SimulatedCallbackExecutor mCallbacks;
    mutable std::mutex mMutex;
    std::deque<ErrorPtr> mScriptedErrors;
    bool mAnswersHeld = false;
    std::vector<Answer> mHeldAnswers;
    std::optional<double> mFrontmostDelay = kDefaultFrontmostDelay;
    std::vector<Open> mOpens;
};
