#include "platform/services/simulated/SimulatedApplicationLaunchService.h"

#include <utility>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/services/simulated/SimulatedDisplayLayoutService.h"
#include "platform/services/simulated/SimulatedHomarchService.h"

SimulatedApplicationLaunchService::SimulatedApplicationLaunchService(std::shared_ptr<SimulatedHomarchService> homeScreen,
                                                                     std::shared_ptr<SimulatedDisplayLayoutService> displayLayout)
    : mHomeScreen(std::move(homeScreen)), mDisplayLayout(std::move(displayLayout))
{
}

void SimulatedApplicationLaunchService::openApplication(std::string bundleIdentifier, Value::Dictionary options,
                                                        std::function<void(ErrorPtr error)> completion)
{
    Answer answer{bundleIdentifier, nullptr, std::move(completion)};
    {
        std::lock_guard lock(mMutex);
        mOpens.push_back(Open{std::move(bundleIdentifier), std::move(options), std::this_thread::get_id()});
        if (!mScriptedErrors.empty()) {
            answer.error = std::move(mScriptedErrors.front());
            mScriptedErrors.pop_front();
        }
        if (mAnswersHeld) {
            mHeldAnswers.push_back(std::move(answer));
            return;
        }
    }
    deliver(std::move(answer));
}

void SimulatedApplicationLaunchService::deliver(Answer answer)
{
    if (!answer.error) bringToFrontLater(answer.bundleIdentifier);
    if (answer.completion)
        mCallbacks.execute([completion = std::move(answer.completion), error = std::move(answer.error)] { completion(error); });
}

void SimulatedApplicationLaunchService::bringToFrontLater(const std::string& bundleIdentifier)
{
    std::optional<double> delay;
    {
        std::lock_guard lock(mMutex);
        delay = mFrontmostDelay;
    }
    if (!delay) return;
    RunLoop::main().execute([weak = weakAs<SimulatedApplicationLaunchService>(), bundleIdentifier, delay] {
        RunLoop::main().scheduleTimer(*delay, [weak, bundleIdentifier](Timer&) {
            if (auto self = weak.lock()) self->bringToFront(bundleIdentifier);
        });
    });
}

void SimulatedApplicationLaunchService::bringToFront(const std::string& bundleIdentifier)
{
    auto homeScreen = mHomeScreen.lock();
    auto displayLayout = mDisplayLayout.lock();
    if (!homeScreen || !displayLayout || homeScreen->isScreenLocked()) return;
    if (bundleIdentifier == kHomeScreenBundleIdentifier) {
        homeScreen->setFrontmostApplication(std::nullopt);
        displayLayout->setLayout(DisplayLayout{});
        return;
    }
    displayLayout->setLayout(DisplayLayout{{DisplayLayoutElement{DisplayLayoutElement::kRolePrimary, 0, bundleIdentifier, std::nullopt}}});
}

void SimulatedApplicationLaunchService::failNextOpen(ErrorPtr error)
{
    std::lock_guard lock(mMutex);
    mScriptedErrors.push_back(std::move(error));
}

void SimulatedApplicationLaunchService::setAnswersHeld(bool held)
{
    std::lock_guard lock(mMutex);
    mAnswersHeld = held;
}

void SimulatedApplicationLaunchService::releaseHeldAnswers()
{
    std::vector<Answer> answers;
    {
        std::lock_guard lock(mMutex);
        answers = std::exchange(mHeldAnswers, {});
    }
    for (Answer& answer : answers) deliver(std::move(answer));
}

void SimulatedApplicationLaunchService::setFrontmostDelay(std::optional<double> seconds)
{
    std::lock_guard lock(mMutex);
    mFrontmostDelay = seconds;
}

std::vector<SimulatedApplicationLaunchService::Open> SimulatedApplicationLaunchService::opens() const
{
    std::lock_guard lock(mMutex);
    return mOpens;
}

std::vector<std::string> SimulatedApplicationLaunchService::openedBundleIdentifiers() const
{
    std::lock_guard lock(mMutex);
    std::vector<std::string> identifiers;
    for (const Open& open : mOpens) identifiers.push_back(open.bundleIdentifier);
    return identifiers;
}
