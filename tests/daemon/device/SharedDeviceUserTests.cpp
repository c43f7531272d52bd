/*
 * Runs the daemon's operations for assigning a user, logging out and fetching last login dates
 * against a simulated tablet. The fixture puts the tablet into shared mode and writes the school's
 * configuration; a test then builds a request, passes it to start(), and calls settle() so that
 * the worker's answers reach the operation on the main loop. Outcomes are read from the finished
 * operation, from the auxiliary plists under the test root, from the recorded login attempts and
 * from the log. Time stands still unless a test moves the clock, so a retry comes due just when a
 * test lets it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "daemon/configuration/LRNConfigurationManager.h"
#include "daemon/core/CoreTestEnvironment.h"
#include "daemon/core/LRNDevice.h"
#include "daemon/core/LRNTaskOperationContext.h"
#include "daemon/device/LRNAssignUserOperation.h"
#include "daemon/device/LRNFetchLastLoginDateOperation.h"
#include "daemon/device/LRNLogoutUserOperation.h"
#include "platform/foundation/DaemonSettings.h"
#include "platform/foundation/PropertyListFile.h"
#include "platform/orvellakit/management/GVFControlGroupIdentifier.h"
#include "platform/orvellakit/management/GVFUserRequests.h"
#include "platform/orvellakit/product/OVKDaemonRequests.h"
#include "platform/orvellakit/product/OVKError.h"
#include "platform/orvellakit/task/RLYError.h"
#include "platform/orvellakit/task/RLYOperationQueue.h"
#include "platform/services/PWConstants.h"
#include "platform/services/simulated/SimulatedNotifyService.h"
#include "support/RequestValidationCases.h"
#include "support/WorkerThread.h"

namespace {

const UUID kOrganization = UUID::fromString("6A1F7C52-8E33-4F0B-9D51-2C7B8E4A1D90").value();

std::shared_ptr<const GVFControlGroupIdentifier> group(std::uint32_t number)
{
    return GVFControlGroupIdentifier::make(kOrganization, number);
}

// The number becomes the error code, so with several failures scripted in a row a test can tell
// which of them an operation ended with.
ErrorPtr loginFailure(int n)
{
    return Error::make("LoginController", n);
}

// A shared device of a school with one class (beacon 3) and one profile user "p1", whose login
// controller answers on a worker thread.
class SharedDeviceUserTest : public CoreTest {
protected:
    SharedDeviceUserTest()
    {
        // The starting point is a shared device with an ordinary user signed in. Both flags and
        // the user who is not the login user matter: logging out at the login screen is refused,
        // as a later test shows.
        auto state = users().state();
        state.multiUser = state.sharedMultiUser = true;
        state.currentUserIsLoginUser = false;
        state.currentUserAccountName = "someone";
        users().setState(state);
        // Login answers arrive from another thread instead of inside the call, so an operation is
        // still waiting when start() returns and a test has to settle() before it looks at the
        // result.
        SimulatedTablet::shared()->setCallbackExecutor(worker);

        std::filesystem::create_directories(root / "root" / "SystemContainer" / "Library");
        // The profile entry carries an identifier and an account but no display name. It is what
        // lets "p1" be assigned by identifier alone, while a user outside the profile has to bring
        // its names in the request.
        Value::Dictionary profileUser{{std::string(kPWEDUUserIdentifierKey), "p1"},
                                      {std::string(kPWEDUUserQuillonIDKey), "p1@school.invalid"}};
        Value::Dictionary managedClass{{std::string(kPWEDUGroupBeaconIDKey), std::int64_t{3}},
                                       {std::string(kPWEDUGroupNameKey), "Biology"},
                                       {std::string(kPWEDUGroupMemberIdentifiersKey), Value::Array{"p1"}},
                                       {std::string(kPWEDUGroupLeaderIdentifiersKey), Value::Array{}}};
        // The check is EXPECT and not ASSERT because a fatal assertion returns from the function,
        // which a constructor does not allow.
        EXPECT_TRUE(PropertyListFile::write(root / "root" / "SystemContainer" / "Library" / "StudentConfiguration.plist",
                                            Value(Value::Dictionary{
                                                {std::string(kPWEDUOrganizationUUIDKey), Value(kOrganization.string())},
                                                {std::string(kPWEDUUsersKey), Value::Array{profileUser}},
                                                {std::string(kPWEDUGroupsKey), Value::Array{managedClass}},
                                            })));
        // Confirms that the manager has read the file just written. Without this, class 3 would be
        // as unknown as class 99 and the tests about classes would fail, or pass, for the wrong
        // reason.
        EXPECT_TRUE(LRNConfigurationManager::sharedManager()->groupNameWithBeaconID(3));
    }

    // Holds the names that a user outside the profile needs, and no class or password. Tests add
    // to it or take from it.
    std::shared_ptr<GVFAssignUserRequest> newUser(std::string identifier) const
    {
        auto request = std::make_shared<GVFAssignUserRequest>();
        request->userIdentifier = std::move(identifier);
        request->displayName = "New Student";
        request->quillonID = "new@school.invalid";
        return request;
    }

    template <class Operation>
    std::shared_ptr<Operation> start(std::shared_ptr<Object> request)
    {
        // Validation comes first because the next line moves the request away. A refused request
        // fails the test but is still run, since EXPECT does not stop here.
        EXPECT_TRUE(Operation::validateRequest(request, nullptr));
        auto operation = Operation::make(std::move(request), LRNTaskOperationContext::make(), {});
        queue->addOperation(operation);
        return operation;
    }

    // Lets the worker answer and the main loop take the answers in, without moving the clock.
    void settle()
    {
        // One round may not be enough: what the main loop does with an answer can give the worker
        // new work, whose answer then needs another drain and another turn of the loop.
        for (int i = 0; i < 3; ++i) {
            worker.drain();
            runMainLoop();
        }
    }

    // A file that is absent, unreadable or not a dictionary at its root comes back as an empty
    // dictionary, so "never written" and "written without entries" look the same to a test.
    static Value::Dictionary fileDictionary(const std::filesystem::path& path)
    {
        std::optional<Value> value = PropertyListFile::read(path);
        return value && value->isDictionary() ? *value->dictionary() : Value::Dictionary{};
    }
    Value::Dictionary auxiliaryUsers() const
    {
        return fileDictionary(root / "root" / "SystemContainer" / "Library" / "AuxiliaryUsers.plist");
    }
    Value::Dictionary auxiliaryEnrollment() const
    {
        return fileDictionary(root / "root" / "SystemContainer" / "Library" / "AuxiliaryEnrollment.plist");
    }
    // The count covers everything posted since the test began, so a test with several operations
    // would see their sum.
    std::size_t configurationNotifications() const
    {
        auto notify = SimulatedNotifyService::forRoot(DaemonSettings::shared()->root());
        return static_cast<std::size_t>(std::ranges::count(notify->postedNames(), std::string(LRNAssignUserOperation::kConfigurationDidChangeNotifyName)));
    }

    // Declared before the queue and therefore destroyed after it, so the thread that answers
    // outlives the queue whose operations wait for it.
    WorkerThread worker;
    std::shared_ptr<RLYOperationQueue> queue = RLYOperationQueue::make("test");
};

}  // namespace

TEST_F(SharedDeviceUserTest, ANewUserIsRecordedWithTheRequestsFieldsAndLoggedInForItsClass)
{
    auto request = newUser("n1");
    request->groupID = 3;
    request->password = "hunter2-secret";
    request->givenName = "New";
    request->imageURL = "https://school.invalid/n1.png";
    request->passcodeType = Value(std::int64_t{2});
    request->enrolledGroupIdentifiers = {group(3), group(7)};
    // No login answer has been scripted, and the simulated login then succeeds, so a single
    // attempt is enough and the clock need not move.
    auto operation = start<LRNAssignUserOperation>(request);
    settle();

    ASSERT_TRUE(operation->isFinished());
    EXPECT_FALSE(operation->error());
    const Value::Dictionary stored = auxiliaryUsers();
    ASSERT_TRUE(stored.contains("n1"));
    // Comparing the whole dictionary also proves what is left out: neither the password nor the
    // class and group numbers of the request end up in the stored record.
    EXPECT_EQ(stored.at("n1"), Value(Value::Dictionary{
                                   {std::string(kPWEDUUserIdentifierKey), "n1"},
                                   {std::string(kPWEDUUserNameKey), "New Student"},
                                   {std::string(kPWEDUUserQuillonIDKey), "new@school.invalid"},
                                   {"isAuxilary", true},
                                   {std::string(kPWEDUUserGivenNameKey), "New"},
                                   {std::string(kPWEDUUserImageURLKey), "https://school.invalid/n1.png"},
                                   {std::string(kPWEDUUserPasscodeType), std::int64_t{2}},
                               }));
    // Enrollment goes to a file of its own, keyed by user, in the order of the request. Group 7 is
    // stored although the configuration has no such class.
    EXPECT_EQ(auxiliaryEnrollment().at("n1"), Value(Value::Array{group(3)->stringValue(), group(7)->stringValue()}));
    // Two files were written for this user, yet listeners are told once.
    EXPECT_EQ(configurationNotifications(), 1u);

    const auto attempts = users().loginAttempts();
    ASSERT_EQ(attempts.size(), 1u);
    EXPECT_EQ(attempts[0].userIdentifier, "n1");
    EXPECT_EQ(attempts[0].classIdentifier, 3);
    EXPECT_EQ(attempts[0].password, "hunter2-secret");
    EXPECT_EQ(SimulatedTablet::shared()->homarchService()->wakeCount(), 1u);
    // A user outside the profile starts with five retries; going back to the login user starts
    // with none, as a later test checks.
    EXPECT_TRUE(log->contains("Assigning user n1 with retries left 5"));
    // The password is nowhere in the log or the request's description.
    EXPECT_FALSE(log->contains("hunter2-secret"));
    EXPECT_EQ(request->description().find("hunter2-secret"), std::string::npos);
}

TEST_F(SharedDeviceUserTest, AProfileUserNeedsNoNamesGetsOneAttemptAndAnUnknownClassIsCleared)
{
    // The request has neither display name nor account identifier. For a user outside the profile
    // that would end in error 104.
    auto request = std::make_shared<GVFAssignUserRequest>();
    request->userIdentifier = "p1";
    // The configuration knows class 3 and not 99. The login is still attempted, just without a
    // class, which the check on classIdentifier below confirms.
    request->groupID = 99;
    request->enrolledGroupIdentifiers = {group(5)};
    users().scriptLoginAnswers({loginFailure(1)});
    auto operation = start<LRNAssignUserOperation>(request);
    settle();

    // The clock has not moved, so being finished here means that the failure ended the operation
    // at once and no retry is waiting.
    ASSERT_TRUE(operation->isFinished());
    ASSERT_TRUE(operation->error());
    EXPECT_TRUE(operation->error()->is("LoginController", 1));
    ASSERT_EQ(users().loginAttempts().size(), 1u);
    EXPECT_FALSE(users().loginAttempts()[0].classIdentifier);
    // A user whom the profile already describes is not copied into the auxiliary users, and no
    // change is announced. The groups of the request are stored all the same.
    EXPECT_FALSE(auxiliaryUsers().contains("p1"));
    EXPECT_EQ(auxiliaryEnrollment().at("p1"), Value(Value::Array{group(5)->stringValue()}));
    EXPECT_EQ(configurationNotifications(), 0u);
    // Waking belongs to a successful login; the first test counts one for it.
    EXPECT_EQ(SimulatedTablet::shared()->homarchService()->wakeCount(), 0u);
}

TEST_F(SharedDeviceUserTest, AUserWithoutTheNamesItNeedsOrWhoseRecordIsNotStoredIsRefused)
{
    struct Case {
        const char* name;
        bool displayName;
        bool quillonID;
        bool unwritable;
        std::int64_t code;
    };
    const Case cases[] = {
        {"no display name", false, true, false, 104},
        {"no account identifier", true, false, false, 104},
        {"the record cannot be stored", true, true, true, 105},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto request = newUser("n2");
        if (!c.displayName) request->displayName.reset();
        if (!c.quillonID) request->quillonID.reset();
        // A directory where the file goes makes its write fail.
        const auto usersFile = root / "root" / "SystemContainer" / "Library" / "AuxiliaryUsers.plist";
        // The inner directory keeps the outer one from being empty, so it cannot be removed as an
        // empty directory to make room for the file.
        if (c.unwritable) std::filesystem::create_directories(usersFile / "blocked");
        auto operation = start<LRNAssignUserOperation>(request);
        settle();
        ASSERT_TRUE(operation->isFinished());
        ASSERT_TRUE(operation->error());
        EXPECT_TRUE(operation->error()->is(OVKErrorDomain, c.code));
        // Error 104 names the user it concerns, while 105, for a record that was not stored,
        // carries no details.
        if (c.code == 104)
            EXPECT_EQ(operation->error()->userInfo(), (Value::Dictionary{{std::string(kOVKInvalidIdentifierErrorKey), "n2"}}));
        else
            EXPECT_TRUE(operation->error()->userInfo().empty());
        // Gives the next case a clean start. Removing a path that does not exist is no error, so
        // this also suits the cases that never created it.
        std::filesystem::remove_all(usersFile);
    }
    // Checked once after the loop, as the attempts add up: none of the cases got as far as the
    // login.
    EXPECT_TRUE(users().loginAttempts().empty());
}

TEST_F(SharedDeviceUserTest, ANewUserIsTriedFiveTimesMoreASecondApart)
{
    struct Case {
        const char* name;
        int failures;
        bool succeeds;
    };
    const Case cases[] = {{"five failures, then success", 5, true}, {"six failures", 6, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Attempts add up over both cases, so each counts from its own start. The second begins at
        // 6 and ends at 12, a difference of 6 again.
        const std::size_t before = users().loginAttempts().size();
        std::vector<ErrorPtr> answers;
        for (int i = 1; i <= c.failures; ++i) answers.push_back(loginFailure(i));
        // Answers are used up one per attempt, and an attempt without a scripted answer succeeds.
        // Five failures therefore leave the sixth attempt to succeed, while six failures use up
        // the last retry as well.
        users().scriptLoginAnswers(answers);
        auto operation = start<LRNAssignUserOperation>(newUser("n3"));
        settle();
        // With retry at 1 there has been one attempt; it is still one after 0.999 seconds and
        // becomes two once the full second has passed, which the next pass checks. Five passes
        // lead to 1 + 5 = 6 attempts.
        for (int retry = 1; retry <= 5; ++retry) {
            EXPECT_EQ(users().loginAttempts().size() - before, static_cast<std::size_t>(retry));
            clock->advance(0.999);
            settle();
            EXPECT_EQ(users().loginAttempts().size() - before, static_cast<std::size_t>(retry));
            clock->advance(0.001);
            settle();
        }
        EXPECT_EQ(users().loginAttempts().size() - before, 6u);
        ASSERT_TRUE(operation->isFinished());
        if (c.succeeds) {
            EXPECT_FALSE(operation->error());
        } else {
            ASSERT_TRUE(operation->error());
            // The code shows that the error of the last attempt is reported, not that of the
            // first.
            EXPECT_TRUE(operation->error()->is("LoginController", 6));
        }
        // Far more than one retry interval passes, so a retry left behind after success or after
        // giving up would show as a seventh attempt.
        clock->advance(5.0);
        settle();
        EXPECT_EQ(users().loginAttempts().size() - before, 6u);
    }
    EXPECT_TRUE(log->contains("Failed to assign user, trying again in 1.000000 seconds"));
}

TEST_F(SharedDeviceUserTest, ACancelWhileARetryIsPendingEndsWith404AndNoFurtherAttempt)
{
    users().scriptLoginAnswers({loginFailure(1), loginFailure(2)});
    auto operation = start<LRNAssignUserOperation>(newUser("n4"));
    settle();
    ASSERT_EQ(users().loginAttempts().size(), 1u);
    // Makes sure that the cancel below really meets a waiting retry and not a login still under
    // way, which is a different path.
    ASSERT_EQ(RunLoop::main().pendingPerformCount(operation.get(), "assignUserWithRetriesLeft"), 1u);

    operation->cancel();
    settle();
    ASSERT_TRUE(operation->isFinished());
    EXPECT_TRUE(operation->error()->is(RLYErrorDomain, kRLYCancelledErrorCode));
    // The waiting call is withdrawn from the run loop, not left to fire later on an operation that
    // has already ended.
    EXPECT_EQ(RunLoop::main().pendingPerformCount(operation.get(), "assignUserWithRetriesLeft"), 0u);
    // Ten seconds would have been enough for all five retries.
    clock->advance(10.0);
    settle();
    EXPECT_EQ(users().loginAttempts().size(), 1u);
}

TEST_F(SharedDeviceUserTest, BackToTheLoginUserClearsTheActiveStudentHoweverItEnds)
{
    struct Case {
        const char* name;
        ErrorPtr answer;
        bool cancel;
    };
    const Case cases[] = {{"success", nullptr, false}, {"failure", loginFailure(1), false}, {"cancelled while waiting", nullptr, true}};
    auto manager = LRNConfigurationManager::sharedManager();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set again in each pass because the previous case has just cleared it; otherwise the
        // later cases would prove nothing.
        manager->setActiveUserIdentifier("p1");
        if (c.answer) users().scriptLoginAnswers({c.answer});
        // Holding the worker keeps the login answer back, so that the cancel arrives while the
        // operation is waiting. Until the promise is fulfilled the test turns the main loop alone,
        // since settle() would drain a worker that is being held.
        auto hold = c.cancel ? std::optional<std::promise<void>>(worker.hold()) : std::nullopt;
        // A request without a user identifier means going back to the login user. The attempt
        // recorded for it has no identifier either.
        auto operation = start<LRNAssignUserOperation>(std::make_shared<GVFAssignUserRequest>());
        runMainLoop();
        if (c.cancel) {
            operation->cancel();
            runMainLoop();
            ASSERT_TRUE(operation->isFinished());
            EXPECT_TRUE(operation->error()->is(RLYErrorDomain, kRLYCancelledErrorCode));
            // Lets the late answer through to an operation that has already finished. The checks
            // after settle() then show that its error stands and the active user stays cleared.
            hold->set_value();
        }
        settle();
        ASSERT_TRUE(operation->isFinished());
        EXPECT_EQ(static_cast<bool>(operation->error()), c.answer || c.cancel);
        EXPECT_FALSE(manager->activeUserIdentifier());
        EXPECT_FALSE(users().loginAttempts().back().userIdentifier);
        EXPECT_TRUE(log->contains(" with retries left 0"));
    }
}

TEST_F(SharedDeviceUserTest, LogoutEndsWhenTheSwitchStartsAndPassesItsRefusalOn)
{
    auto started = start<LRNLogoutUserOperation>(std::make_shared<GVFLogoutUserRequest>());
    settle();
    ASSERT_TRUE(started->isFinished());
    EXPECT_FALSE(started->error());
    EXPECT_EQ(users().switchToLoginUserCount(), 1u);
    EXPECT_TRUE(log->contains("Switching to login user"));
    EXPECT_TRUE(log->contains("User switch did start"));

    // The script affects the second logout alone. The refusal keeps its own domain and code
    // instead of being wrapped in an error of the operation.
    users().scriptSwitchAnswers({loginFailure(9)});
    auto refused = start<LRNLogoutUserOperation>(std::make_shared<GVFLogoutUserRequest>());
    settle();
    ASSERT_TRUE(refused->isFinished());
    EXPECT_TRUE(refused->error()->is("LoginController", 9));
}

TEST_F(SharedDeviceUserTest, LogoutAtTheLoginScreenIs106)
{
    showLoginScreen();
    // Confirms the starting state, so that the 106 below can be put down to the login screen.
    ASSERT_EQ(LRNDevice::currentDevice()->loginState(), 3);
    auto operation = start<LRNLogoutUserOperation>(std::make_shared<GVFLogoutUserRequest>());
    settle();
    ASSERT_TRUE(operation->isFinished());
    EXPECT_TRUE(operation->error()->is(OVKErrorDomain, 106));
    // The logout is refused before the tablet is asked to switch at all.
    EXPECT_EQ(users().switchToLoginUserCount(), 0u);
}

TEST_F(SharedDeviceUserTest, LastLoginDatesOfTheNamedAccountsThatLoggedIn)
{
    // Covers the ways an account can drop out of the result: b has never logged in, c has a date
    // but is not asked for, and the request also names an account that does not exist. That leaves
    // a with 100.0, and the gaps cause no error.
    users().setUsers({{"a@school.invalid", Value::Date{100.0}},
                      {"b@school.invalid", std::nullopt},
                      {"c@school.invalid", Value::Date{300.0}}});
    auto request = std::make_shared<GVFFetchLastLoginDateRequest>();
    request->quillonIDs = std::vector<std::string>{"a@school.invalid", "b@school.invalid", "nobody@school.invalid"};
    auto operation = start<LRNFetchLastLoginDateOperation>(request);
    settle();
    ASSERT_TRUE(operation->isFinished());
    auto result = std::dynamic_pointer_cast<const GVFFetchLastLoginDateResultObject>(operation->resultObject().object());
    ASSERT_TRUE(result);
    EXPECT_EQ(result->datesByQuillonID, (std::map<std::string, Value::Date>{{"a@school.invalid", Value::Date{100.0}}}));

    // The validators are called directly, without running an operation. The last string of a case
    // names the part at fault: the missing list of accounts in a request of the right type, or the
    // request itself when its type is wrong.
    const RequestValidationCase cases[] = {
        {"last login dates of nobody", &LRNFetchLastLoginDateOperation::validateRequest, std::make_shared<GVFFetchLastLoginDateRequest>(),
         "request.quillonIDs"},
        {"assign given another request", &LRNAssignUserOperation::validateRequest, std::make_shared<OVKEmptyRequest>(), "request"},
        {"log out given another request", &LRNLogoutUserOperation::validateRequest, std::make_shared<OVKEmptyRequest>(), "request"},
        {"last login dates given another request", &LRNFetchLastLoginDateOperation::validateRequest, std::make_shared<OVKEmptyRequest>(),
         "request"},
    };
    expectRequestValidation(cases);
}
