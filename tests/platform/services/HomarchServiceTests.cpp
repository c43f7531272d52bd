/*
 * Drives the simulated home screen against a simulated notify service and checks two things
 * together: what the queries answer, and which names are posted when the state changes. Both
 * services share one notify object, so a test can change the home screen and read the effect from
 * the notify side, as a name's state or as a heard post. Posts are queued on the main run loop and
 * reach the listener when a test takes them, which runs the loop first. A take also empties the
 * list, so each expectation covers just the changes since the take before it.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/services/simulated/SimulatedHomarchService.h"

namespace {

using Application = SimulatedHomarchService::Application;

// Every name of the home screen heard on the main run loop, notify registrations and
// notification-centre observers alike, in order.
class HeardNames {
public:
    // The callbacks hold this object's address and are not unregistered, so it has to live as long
    // as the main run loop may still run one of them.
    explicit HeardNames(SimulatedNotifyService& notify)
    {
        // A dispatch handler is given a token and not a name, so each lambda captures the name it
        // was registered for.
        for (std::string_view name : {HomarchService::kLockStateNotifyName, HomarchService::kHasBlankedScreenNotifyName,
                                      HomarchService::kDisplayIdentifiersChangedNotifyName}) {
            notify.registerDispatch(std::string(name), RunLoop::main(), [this, name](int) { mNames.emplace_back(name); });
        }
        // Observer callbacks go to the same run loop as the dispatch handlers. With another
        // executor the two kinds could not be heard in one common order.
        notify.setCallbackExecutor(RunLoop::main());
        (void)notify.addObserver(std::string(HomarchService::kFrontmostApplicationChangedNotifyName),
                                 NotifyService::Delivery::Immediate, [this](const std::string& name) { mNames.push_back(name); });
    }

    std::vector<std::string> take()
    {
        // Posts are still pending at this point. Without running the loop the list would lack the
        // latest changes, and they would turn up in a later take.
        RunLoop::main().runUntilIdle();
        return std::exchange(mNames, {});
    }

private:
    std::vector<std::string> mNames;
};

std::shared_ptr<SimulatedHomarchService> makeHomeScreen(const std::shared_ptr<SimulatedNotifyService>& notify,
                                                        bool blanked = false)
{
    SimulatedHomarchService::State state;
    // One application has a name and an icon and the other has neither, so the queries can be
    // checked for a known identifier without data as well as for an unknown one.
    state.applications = {Application{"com.example.notes", "Notes", Value::Data{0x89, 'P', 'N', 'G'}},
                          Application{"com.example.nameless", std::nullopt, std::nullopt}};
    state.screenBlanked = blanked;
    return std::make_shared<SimulatedHomarchService>(std::move(state), notify);
}

TEST(HomarchServiceTests, QueriesAnswerWhatTheHomeScreenShows)
{
    auto notify = std::make_shared<SimulatedNotifyService>();
    auto home = makeHomeScreen(notify);

    EXPECT_EQ(home->applicationDisplayIdentifiers(), (std::vector<std::string>{"com.example.notes", "com.example.nameless"}));
    EXPECT_EQ(home->localizedApplicationNameForDisplayIdentifier("com.example.notes"), "Notes");
    EXPECT_EQ(home->iconImagePNGDataForDisplayIdentifier("com.example.notes"), (Value::Data{0x89, 'P', 'N', 'G'}));
    EXPECT_EQ(home->localizedApplicationNameForDisplayIdentifier("com.example.nameless"), std::nullopt);
    EXPECT_EQ(home->iconImagePNGDataForDisplayIdentifier("com.example.nameless"), std::nullopt);
    EXPECT_EQ(home->localizedApplicationNameForDisplayIdentifier("com.example.unknown"), std::nullopt);
    EXPECT_EQ(home->frontmostApplicationDisplayIdentifier(), std::nullopt);
    EXPECT_FALSE(home->isScreenLocked());
    EXPECT_EQ(notify->stateForName(HomarchService::kHasBlankedScreenNotifyName), 0U);
    // A dark screen at the start is in the name's state before anybody posts.
    makeHomeScreen(notify, true);
    // The second home screen is dropped at once. The 1 is read from the notify service they share,
    // where the first one had left 0.
    EXPECT_EQ(notify->stateForName(HomarchService::kHasBlankedScreenNotifyName), 1U);
}

TEST(HomarchServiceTests, EachChangePostsItsNameAfterTheStateChanged)
{
    auto notify = std::make_shared<SimulatedNotifyService>();
    auto home = makeHomeScreen(notify);
    HeardNames heard(*notify);

    home->setApplications({Application{"com.example.books", "Books", std::nullopt}});
    home->setFrontmostApplication("com.example.books");
    // Two changes are made before one take, so this also fixes their order: the identifiers first,
    // then the frontmost application.
    EXPECT_EQ(heard.take(), (std::vector<std::string>{std::string(HomarchService::kDisplayIdentifiersChangedNotifyName),
                                                      std::string(HomarchService::kFrontmostApplicationChangedNotifyName)}));
    EXPECT_EQ(home->applicationDisplayIdentifiers(), std::vector<std::string>{"com.example.books"});
    EXPECT_EQ(home->frontmostApplicationDisplayIdentifier(), "com.example.books");

    home->setScreenLocked(true);
    EXPECT_TRUE(home->isScreenLocked());
    EXPECT_EQ(heard.take(), std::vector<std::string>{std::string(HomarchService::kLockStateNotifyName)});

    // Unlocked now, announced later.
    home->setScreenLocked(false, false);
    EXPECT_FALSE(home->isScreenLocked());
    EXPECT_TRUE(heard.take().empty());
    home->announceLockState();
    EXPECT_EQ(heard.take(), std::vector<std::string>{std::string(HomarchService::kLockStateNotifyName)});

    home->setScreenBlanked(true);
    // The name's state is read before the loop has run, so it has to change with the setter and
    // not with the delivery of the post.
    EXPECT_EQ(notify->stateForName(HomarchService::kHasBlankedScreenNotifyName), 1U);
    home->setScreenBlanked(false);
    EXPECT_EQ(notify->stateForName(HomarchService::kHasBlankedScreenNotifyName), 0U);
    // Darkening and lighting up are posted under the same name, so the two changes are heard as
    // two equal entries.
    EXPECT_EQ(heard.take(), std::vector<std::string>(2, std::string(HomarchService::kHasBlankedScreenNotifyName)));
    // None of this is the daemon's.
    EXPECT_TRUE(notify->postedNames().empty());
}

TEST(HomarchServiceTests, LockingLocksTheScreenAndWakingLightsADarkOneUp)
{
    auto notify = std::make_shared<SimulatedNotifyService>();
    auto home = makeHomeScreen(notify);
    HeardNames heard(*notify);

    home->lockDevice(HomarchService::kLockDeviceFlag);
    EXPECT_TRUE(home->isScreenLocked());
    EXPECT_EQ(heard.take(), std::vector<std::string>{std::string(HomarchService::kLockStateNotifyName)});
    // Already locked: asked for, but nothing changes.
    home->lockDevice(0);
    EXPECT_TRUE(heard.take().empty());
    // The log keeps requests and not changes: the second one, with 0, is there although the screen
    // was already locked.
    EXPECT_EQ(home->lockRequests(), (std::vector<int>{HomarchService::kLockDeviceFlag, 0}));

    // The screen is lit here, so waking posts nothing, yet the call still counts towards the two
    // checked below.
    home->wakeScreen();
    EXPECT_TRUE(heard.take().empty());
    home->setScreenBlanked(true);
    // Throws away the post made by darkening the screen, so that the next take holds just the one
    // caused by waking.
    heard.take();
    home->wakeScreen();
    EXPECT_EQ(notify->stateForName(HomarchService::kHasBlankedScreenNotifyName), 0U);
    EXPECT_EQ(heard.take(), std::vector<std::string>{std::string(HomarchService::kHasBlankedScreenNotifyName)});
    EXPECT_EQ(home->wakeCount(), 2U);
    // Waking does not unlock.
    EXPECT_TRUE(home->isScreenLocked());
}

} // namespace
