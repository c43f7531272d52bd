#include "settings/RootScreenFixture.h"

namespace {

using namespace panetest;

TEST_F(RootScreenTest, TheSectionsFollowTheConfigurationTheInvitationsTheClassesAndThePermissions)
{
    const struct {
        const char* name;
        std::uint64_t type;
        bool autoAssist;
        std::vector<Permission> permissions;
        std::vector<std::pair<std::string_view, std::string>> courses;
        std::vector<std::pair<std::string_view, std::string>> invitations;
        std::string expected;
    } cases[] = {
        {"ad hoc, one invitation, no class, both features modifiable",
         2,
         false,
         {{kLock, 0, true}, {kScreen, 3, true}},
         {},
         {{kArt, "Art"}},
         "screen \"Orvella\"\n" + kAbout +
             "  header \"NEW CLASS INVITATION\" spinner\n"
             "  row \"Add Art\"\n"
             "  header \"CLASSES\"\n"
             "  row \"No Classes\" disabled\n"
             "  row \"Join Classes\" value \"Manually\" accessory disclosure\n"
             "  footer \"You will be prompted to join class before a teacher can control your Tabrix.\"\n"
             "  header \"ALLOW TEACHER TO\"\n"
             "  row \"Lock Apps and Device\" value \"Never\" accessory disclosure\n"
             "  row \"Projexa and View Screen\" value \"Ask\" accessory disclosure\n"},
        {"ad hoc and automatic, two invitations, a class, one feature modifiable",
         2,
         true,
         {{kLock, 1, true}, {kScreen, 2, false}},
         {{kMath, "Math"}},
         {{kArt, "Art"}, {"6F1C4E0A-2B4D-4C59-8D7E-3A2B1C0D9E8F:9", "Music"}},
         "screen \"Orvella\"\n" + kAbout +
             "  header \"NEW CLASS INVITATIONS\" spinner\n"
             "  row \"Add Art\"\n"
             "  row \"Add Music\"\n"
             "  header \"CLASSES\"\n"
             "  row \"Math\" accessory info\n"
             "  row \"Join Classes\" value \"Automatically\" accessory disclosure\n"
             "  footer \"Teachers will be able to assist you by controlling your Tabrix, without prompting, when you are in their class.\"\n"
             "  header \"ALLOW TEACHER TO\"\n"
             "  row \"Lock Apps and Device\" value \"Always\" accessory disclosure\n"},
        {"managed, with an invitation and nothing modifiable",
         3,
         true,
         {{kLock, 1, false}, {kScreen, 2, false}, {PWFeatureOrvellaOpenAppAllowed, 1, true}},
         {{kMath, "Math"}, {kArt, "Art"}},
         {{"6F1C4E0A-2B4D-4C59-8D7E-3A2B1C0D9E8F:9", "Music"}},
         "screen \"Orvella\"\n" + kAbout +
             "  header \"CLASSES\"\n"
             "  row \"Math\" accessory info\n"
             "  row \"Art\" accessory info\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        answer(c.type, autoAssist(c.autoAssist), c.permissions, c.courses, c.invitations);
        open();
        EXPECT_EQ(text(), c.expected);
        window->setRootViewController(nullptr);
        screen.reset();
        settle();
    }
}

TEST_F(RootScreenTest, PermissionBitsReadAsTheirValueTexts)
{
    const struct {
        std::uint64_t bits;
        const char* text;
    } cases[] = {{0, "Never"}, {1, "Always"}, {2, "Never"}, {3, "Ask"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bits);
        answer(2, autoAssist(false), {{kLock, c.bits, true}}, {}, {});
        open();
        EXPECT_NE(text().find("  row \"Lock Apps and Device\" value \"" + std::string(c.text) + "\""), std::string::npos) << text();
        EXPECT_EQ(screen->permissionsForFeature(kLock), c.bits);
        EXPECT_TRUE(screen->modifiableForFeature(kLock));
        EXPECT_FALSE(screen->modifiableForFeature(kScreen));
        EXPECT_EQ(screen->permissionsForFeature(kScreen), 0u);
        window->setRootViewController(nullptr);
        screen.reset();
        settle();
    }
}

TEST_F(RootScreenTest, ItRefreshesAtConnectionAndWhenTheConfigurationChanges)
{
    open();
    for (const auto className : {OVKFetchConfigurationTypeRequest::kClassName, OVKFetchAdHocConfigurationRequest::kClassName,
                                 OVKFetchCoursePermissionsRequest::kClassName})
        EXPECT_EQ(daemon->countOf(className), 1u) << className;

    answer(2, autoAssist(true), {{kLock, 1, true}}, {}, {});
    daemon->postSessionNotification(std::string(OVKCourseEnrollmentController::kConfigurationDidChangeNotificationName));
    ASSERT_TRUE(pump([&] { return answered(OVKFetchCoursePermissionsRequest::kClassName, 2) && answered(OVKFetchAdHocConfigurationRequest::kClassName, 2); }));
    for (const auto className : {OVKFetchConfigurationTypeRequest::kClassName, OVKFetchAdHocConfigurationRequest::kClassName,
                                 OVKFetchCoursePermissionsRequest::kClassName})
        EXPECT_EQ(daemon->countOf(className), 2u) << className;
    EXPECT_NE(text().find("value \"Automatically\""), std::string::npos);
    // Another notice changes nothing.
    daemon->postSessionNotification("SomethingElse");
    settle();
    EXPECT_EQ(daemon->countOf(OVKFetchConfigurationTypeRequest::kClassName), 2u);
}

TEST_F(RootScreenTest, ABurstOfPermissionNoticesIsFetchedOnceASecondAfterTheLast)
{
    open();
    int posted = 0;
    auto observer = NotificationCenter::defaultCenter()->addObserver(std::string(OrvellaSettingsPermissionsDidChangeNotificationName), nullptr,
                                                                     [&](const Notification&) { ++posted; });
    for (int notice = 0; notice < 5; ++notice) {
        if (notice > 0) clock->advance(0.1);
        daemon->postSessionNotification(std::string(OVKStudentPermissionsDidChangeNotificationName));
        settle();
    }
    clock->advance(0.99);
    settle();
    EXPECT_EQ(daemon->countOf(OVKFetchCoursePermissionsRequest::kClassName), 1u);
    clock->advance(0.01);
    ASSERT_TRUE(pump([&] { return answered(OVKFetchCoursePermissionsRequest::kClassName, 2); }));
    clock->advance(5.0);
    settle();
    EXPECT_EQ(daemon->countOf(OVKFetchCoursePermissionsRequest::kClassName), 2u);
    EXPECT_EQ(posted, 1);
    NotificationCenter::defaultCenter()->removeObserver(observer);
}

TEST_F(RootScreenTest, TheStoredCopiesShowTheLastKnownStateBeforeTheDaemonAnswers)
{
    answer(2, autoAssist(true), {{kLock, 3, true}, {kScreen, 1, false}}, {}, {});
    open();
    const std::string shown = text();
    EXPECT_TRUE(defaults->object(OrvellaSettingsViewController::kStorePermissionsByFeatureKey));
    EXPECT_EQ(defaults->object(OrvellaSettingsViewController::kStoreAutoAssistEnabledKey), Value(true));
    EXPECT_EQ(defaults->object(OrvellaSettingsViewController::kStoreOrvellaFeaturesConfigurableKey), Value(1));
    window->setRootViewController(nullptr);
    screen.reset();
    settle();

    // No daemon: what the screen shows is what was stored.
    open(false);
    EXPECT_EQ(text(), shown);
    EXPECT_EQ(screen->permissionsForFeature(kLock), 3u);
    EXPECT_FALSE(screen->modifiableForFeature(kScreen));
    EXPECT_FALSE(screen->adHocConfiguration());
}

TEST_F(RootScreenTest, StoredPermissionsThatDoNotDecodeReadAsAbsent)
{
    auto user = std::make_shared<OVKUser>();
    user->displayName = "Ann";
    const struct {
        const char* name;
        Value stored;
    } cases[] = {
        {"not data", Value("PWFeatureOrvellaLockDeviceAllowed")},
        {"damaged data", Value(Value::Data{'b', 'p', 'l', 'i', 's', 't', '0', '0', 0xFF})},
        {"an archive holding another class", Value(*KeyedArchiver::archivedData(Value(Value::Dictionary{{std::string(kLock), Value(user)}})))},
        {"an archive of a dictionary of numbers", Value(*KeyedArchiver::archivedData(Value(Value::Dictionary{{std::string(kLock), Value(3)}})))},
        {"an archive of a string", Value(*KeyedArchiver::archivedData(Value("text")))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(defaults->set(std::string(OrvellaSettingsViewController::kStorePermissionsByFeatureKey), c.stored));
        open(false);
        EXPECT_FALSE(screen->permissionsByFeature());
        EXPECT_EQ(text().find("ALLOW TEACHER TO"), std::string::npos);
        window->setRootViewController(nullptr);
        screen.reset();
        settle();
    }
}

TEST_F(RootScreenTest, AcceptingAnInvitationGoesFromInvitedToWaitingAndBackOnAFailure)
{
    answer(2, Value::Dictionary{{std::string(kOVKAdHocConfigurationDefaultStudentInformationKey),
                                 Value::Dictionary{{std::string(kOVKAdHocConfigurationStudentDisplayNameKey), Value("Ann Lee")}}}},
           {}, {{kArt, "Art"}}, {{kArt, "Art"}, {kMath, "Math"}});
    open();
    // A class that has an invitation of the same identifier shows as invited.
    EXPECT_EQ(courseCell(1, 0)->courseStatus(), 0);
    EXPECT_EQ(courseCell(1, 1)->courseStatus(), 0);
    EXPECT_EQ(courseCell(2, 0)->courseStatus(), 0);

    ASSERT_TRUE(perform(ScreenDriver::Action::tapRow(1, 1)));
    ASSERT_TRUE(sheet());
    EXPECT_EQ(sheet()->invitation()->courseIdentifier->stringValue(), kMath);
    EXPECT_EQ(sheet()->studentUser()->displayName, "Ann Lee");
    screen->didAcceptInvitationWithCourseIdentifier(*sheet(), sheet()->invitation()->courseIdentifier, sheet()->studentUser()->dictionaryValue(),
                                                    "4826");
    ASSERT_TRUE(pump([&] { return answered(OVKAcceptCourseInvitationRequest::kClassName, 1); }));
    const auto request = std::dynamic_pointer_cast<OVKAcceptCourseInvitationRequest>(daemon->last(OVKAcceptCourseInvitationRequest::kClassName)->request);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->courseIdentifier->stringValue(), kMath);
    EXPECT_EQ(request->pin, "4826");
    EXPECT_EQ(request->studentInformation->at(std::string(kOVKAdHocConfigurationStudentDisplayNameKey)), Value("Ann Lee"));
    EXPECT_EQ(courseCell(1, 1)->courseStatus(), 1);
    EXPECT_EQ(screen->acceptedInvitationIdentifiers().count(std::string(kMath)), 1u);

    // A second tap while it waits does nothing.
    screen->dismissViewController(false);
    ASSERT_TRUE(perform(ScreenDriver::Action::tapRow(1, 1)));
    EXPECT_FALSE(screen->presentedViewController());

    // The teacher turns it down: the alert, and the row is an invitation again.
    daemon->notify(*daemon->last(OVKBrowseForCourseInvitationsRequest::kClassName), std::string(OVKCourseInvitationDidFailNotificationName),
                   {{std::string(OVKCourseInvitationIdentifierUserInfoKey), Value(kMath)},
                    {std::string(OVKCourseInvitationLocalizedReasonUserInfoKey), Value("Invalid PIN")}});
    ASSERT_TRUE(pump([&] { return alert() != nullptr; }));
    EXPECT_NE(text().find("alert \"Failed To Enroll\" message \"Invalid PIN\"\n  action \"OK\"\n"), std::string::npos) << text();
    ASSERT_TRUE(perform(ScreenDriver::Action::alertButton(0)));
    EXPECT_EQ(courseCell(1, 1)->courseStatus(), 0);
    EXPECT_TRUE(screen->acceptedInvitationIdentifiers().empty());
    ASSERT_TRUE(perform(ScreenDriver::Action::tapRow(1, 1)));
    EXPECT_TRUE(sheet());
}

TEST_F(RootScreenTest, AFailedAcceptStaysInvitedAndAGoneInvitationLeavesTheAcceptedSet)
{
    answer(2, autoAssist(false), {}, {}, {{kArt, "Art"}, {kMath, "Math"}});
    open();
    daemon->answerWith(std::string(OVKAcceptCourseInvitationRequest::kClassName), Value(), Error::make(std::string(OVKErrorDomain), 12));
    screen->acceptInvitationWithCourseIdentifier(GVFControlGroupIdentifier::fromString(kArt), {}, "1111");
    ASSERT_TRUE(pump([&] { return answered(OVKAcceptCourseInvitationRequest::kClassName, 1); }));
    EXPECT_EQ(courseCell(1, 0)->courseStatus(), 0);
    EXPECT_FALSE(alert());

    daemon->answerWith(std::string(OVKAcceptCourseInvitationRequest::kClassName), Value());
    screen->acceptInvitationWithCourseIdentifier(GVFControlGroupIdentifier::fromString(kArt), {}, "1111");
    screen->acceptInvitationWithCourseIdentifier(GVFControlGroupIdentifier::fromString(kMath), {}, "2222");
    ASSERT_TRUE(pump([&] { return answered(OVKAcceptCourseInvitationRequest::kClassName, 3); }));
    EXPECT_EQ(screen->acceptedInvitationIdentifiers().size(), 2u);

    // The teacher took the student into Math: its invitation goes, and with it its accepted mark.
    daemon->answerWith(std::string(OVKFetchCourseInvitationsRequest::kClassName), invitationsResult({{kArt, "Art"}}));
    daemon->notify(*daemon->last(OVKBrowseForCourseInvitationsRequest::kClassName), std::string(OVKCourseInvitationsUpdatedNotificationName));
    ASSERT_TRUE(pump([&] { return answered(OVKFetchCourseInvitationsRequest::kClassName, 2); }));
    EXPECT_EQ(screen->acceptedInvitationIdentifiers(), (std::set<std::string, std::less<>>{std::string(kArt)}));
    EXPECT_EQ(courseCell(1, 0)->courseStatus(), 1);
}

TEST_F(RootScreenTest, AJoinModeChangeSendsOnlyItsKeyMergedAndShowsAtOnce)
{
    const Value::Dictionary stored{{std::string(kOVKAdHocConfigurationAutoAssistEnabledKey), Value(false)},
                                   {std::string(kOVKAdHocConfigurationStudentIdentifierKey), Value("old-student")}};
    for (const bool fetchedFirst : {true, false}) {
        SCOPED_TRACE(fetchedFirst ? "after the fetch" : "before any answer");
        answer(2, stored, {}, {}, {});
        if (!fetchedFirst) daemon->hold(std::string(OVKFetchAdHocConfigurationRequest::kClassName));
        open();
        const std::size_t before = daemon->countOf(OVKSetAdHocConfigurationRequest::kClassName);
        screen->setAutoAssistEnabled(true);
        EXPECT_EQ(screen->autoAssistEnabled(), true);
        EXPECT_EQ(defaults->object(OrvellaSettingsViewController::kStoreAutoAssistEnabledKey), Value(true));
        if (fetchedFirst) {
            EXPECT_NE(text().find("value \"Automatically\""), std::string::npos);
            EXPECT_NE(text().find("Teachers will be able to assist you"), std::string::npos);
            EXPECT_EQ(screen->adHocConfiguration()->at(std::string(kOVKAdHocConfigurationStudentIdentifierKey)), Value("old-student"));
        }
        ASSERT_TRUE(pump([&] { return answered(OVKSetAdHocConfigurationRequest::kClassName, before + 1); }));
        const auto request = std::dynamic_pointer_cast<OVKSetAdHocConfigurationRequest>(daemon->last(OVKSetAdHocConfigurationRequest::kClassName)->request);
        ASSERT_TRUE(request);
        EXPECT_TRUE(request->merge);
        EXPECT_EQ(request->configuration, autoAssist(true));
        window->setRootViewController(nullptr);
        screen.reset();
        settle();
    }
}

TEST_F(RootScreenTest, FailuresOfTheFetchesAndTheChanges)
{
    open();
    // A failed configuration fetch: the alert with the error's description; the state stays.
    const auto failure = Error::make("TestDomain", 42, {{std::string(kErrorLocalizedDescriptionKey), Value("no configuration")}});
    daemon->answerWith(std::string(OVKFetchConfigurationTypeRequest::kClassName), Value(), failure);
    screen->fetchUpdatedConfiguration();
    ASSERT_TRUE(pump([&] { return alert() != nullptr; }));
    EXPECT_EQ(alert()->title(), "Error");
    EXPECT_EQ(alert()->message(), failure->description());
    EXPECT_EQ(screen->orvellaFeaturesConfigurable(), true);
    ASSERT_TRUE(perform(ScreenDriver::Action::alertButton(0)));

    // A failed join-mode change: the alert, and the new choice stays on screen.
    daemon->answerWith(std::string(OVKSetAdHocConfigurationRequest::kClassName), Value(), failure);
    screen->setAutoAssistEnabled(true);
    ASSERT_TRUE(pump([&] { return alert() != nullptr; }));
    EXPECT_EQ(alert()->title(), "Error");
    EXPECT_EQ(screen->autoAssistEnabled(), true);
    ASSERT_TRUE(perform(ScreenDriver::Action::alertButton(0)));

    // A failed permission change fetches the daemon's value again at once.
    ASSERT_TRUE(screen->modifiableForFeature(kLock));
    const std::size_t fetches = daemon->countOf(OVKFetchCoursePermissionsRequest::kClassName);
    daemon->answerWith(std::string(OVKSetCoursePermissionRequest::kClassName), Value(), failure);
    screen->setPermissions(0, kLock);
    EXPECT_EQ(screen->permissionsForFeature(kLock), 0u);
    ASSERT_TRUE(pump([&] { return answered(OVKFetchCoursePermissionsRequest::kClassName, fetches + 1); }));
    const auto set = std::dynamic_pointer_cast<OVKSetCoursePermissionRequest>(daemon->last(OVKSetCoursePermissionRequest::kClassName)->request);
    ASSERT_TRUE(set);
    EXPECT_EQ(set->feature, std::string(kLock));
    EXPECT_EQ(set->permission, 0u);
    EXPECT_FALSE(set->courseIdentifier);
    EXPECT_EQ(screen->permissionsForFeature(kLock), 1u);
    EXPECT_FALSE(alert());

    // A failed permissions fetch: no permissions, no "ALLOW TEACHER TO", and still the notification.
    int posted = 0;
    auto observer = NotificationCenter::defaultCenter()->addObserver(std::string(OrvellaSettingsPermissionsDidChangeNotificationName), nullptr,
                                                                     [&](const Notification&) { ++posted; });
    daemon->answerWith(std::string(OVKFetchCoursePermissionsRequest::kClassName), Value(), failure);
    screen->fetchCoursePermissions();
    ASSERT_TRUE(pump([&] { return posted == 1; }));
    EXPECT_EQ(text().find("ALLOW TEACHER TO"), std::string::npos);
    EXPECT_FALSE(screen->modifiableForFeature(kLock));
    EXPECT_FALSE(alert());
    NotificationCenter::defaultCenter()->removeObserver(observer);
}

TEST_F(RootScreenTest, TheAcceptCodeReachesNoLogLine)
{
    answer(2, autoAssist(false), {}, {}, {{kArt, "Art"}});
    open();
    daemon->answerWith(std::string(OVKAcceptCourseInvitationRequest::kClassName), Value(), Error::make(std::string(OVKErrorDomain), 12));
    screen->acceptInvitationWithCourseIdentifier(GVFControlGroupIdentifier::fromString(kArt), {}, "4826");
    ASSERT_TRUE(pump([&] { return answered(OVKAcceptCourseInvitationRequest::kClassName, 1); }));
    for (const auto& line : log->records()) {
        EXPECT_EQ(line.fullMessage.find("4826"), std::string::npos) << line.fullMessage;
    }
}

TEST_F(RootScreenTest, TheDelayedFetchAndTheProxyLetTheScreenGo)
{
    open();
    daemon->postSessionNotification(std::string(OVKStudentPermissionsDidChangeNotificationName));
    settle();
    std::weak_ptr<OrvellaSettingsViewController> weak = screen;
    window->setRootViewController(nullptr);
    screen.reset();
    EXPECT_TRUE(weak.expired());
    clock->advance(2.0);
    settle();
    EXPECT_EQ(daemon->countOf(OVKFetchCoursePermissionsRequest::kClassName), 1u);
    // With the screen gone its browse and subscription are over.
    EXPECT_TRUE(pump([&] { return !daemon->last(OVKBrowseForCourseInvitationsRequest::kClassName)->open; }));
}

}  // namespace
