#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "daemon/configuration/LRNConfigurationManager.h"
#include "daemon/core/LRNDaemon.h"
#include "daemon/core/LRNRequestDispatchTable.h"
#include "daemon/core/LRNTaskOperationContext.h"
#include "platform/foundation/DaemonSettings.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/orvellakit/management/GVFControlGroupIdentifier.h"
#include "platform/orvellakit/product/OVKConfigurationRequests.h"
#include "platform/orvellakit/product/OVKConstants.h"
#include "platform/orvellakit/product/OVKCredentialStoreUtility.h"
#include "platform/orvellakit/product/OVKDaemonRequests.h"
#include "platform/orvellakit/product/OVKError.h"
#include "platform/orvellakit/task/RLYError.h"
#include "platform/orvellakit/task/RLYTaskClientOperation.h"
#include "platform/orvellakit/task/RLYTaskClientSession.h"
#include "platform/orvellakit/task/RLYTaskClientSessionDelegate.h"
#include "platform/orvellakit/task/RLYWireMessage.h"
#include "platform/services/PWConstants.h"
#include "support/EntitlementPolicy.h"
#include "support/HeardNotificationNames.h"
#include "tests/daemon/core/CoreTestEnvironment.h"

namespace {

const std::string kOrganization = "1B2C3D4E-5F60-4172-8394-A5B6C7D8E9F0";
constexpr std::string_view kConfigurationDidChange = "com.quillon.learnerd.configuration.didchange";

std::string key(std::string_view name)
{
    return std::string(name);
}

// The settings pane's side: a local client of the daemon's task server.
class ConfigurationRequestTest : public CoreTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(grantEntitlementsToThisUser({{"com.quillon.learnerd-access", Value(true)}}));
        const auto settings = DaemonSettings::shared();
        daemon = LRNDaemon::make([](int) {});
        ErrorPtr error;
        ASSERT_TRUE(daemon->startListening(&error)) << error->description();
        pane = RLYTaskClientSession::make(settings->socketPath(), std::string(RLYWireMessage::kTaskInterface), {},
                                          {std::string(OVKFetchConfigurationTypeResultObject::kClassName),
                                           std::string(OVKFetchAdHocConfigurationResultObject::kClassName),
                                           std::string(OVKFetchOrvellaConfigurationResultObject::kClassName),
                                           std::string(OVKFetchStagedAdHocIdentityCertificateResultObject::kClassName)});
        pane->setDelegate(heard);
        ASSERT_TRUE(pane->connect());
        manager = LRNConfigurationManager::sharedManager();
    }
    void TearDown() override
    {
        pane->invalidate();
        runMainLoop();
    }

    std::shared_ptr<RLYTaskClientOperation> send(std::shared_ptr<Object> request)
    {
        auto operation = std::make_shared<RLYTaskClientOperation>(std::move(request));
        pane->enqueueOperation(operation);
        EXPECT_TRUE(RunLoop::main().runUntil([&] { return operation->isFinished(); }, 5.0));
        runMainLoop();
        return operation;
    }
    template <class Result>
    std::shared_ptr<const Result> fetch(std::shared_ptr<Object> request)
    {
        auto operation = send(std::move(request));
        EXPECT_FALSE(operation->error()) << operation->error()->description();
        return operation->resultObject().objectAs<Result>();
    }
    ErrorPtr setAdHoc(Value::Dictionary configuration, bool merge)
    {
        auto request = std::make_shared<OVKSetAdHocConfigurationRequest>();
        request->configuration = std::move(configuration);
        request->merge = merge;
        return send(request)->error();
    }

    std::shared_ptr<LRNDaemon> daemon;
    std::shared_ptr<RLYTaskClientSession> pane;
    std::shared_ptr<HeardNotificationNames> heard = std::make_shared<HeardNotificationNames>();
    std::shared_ptr<LRNConfigurationManager> manager;
};

TEST_F(ConfigurationRequestTest, TheFetchesAnswerWhatTheManagerHolds)
{
    EXPECT_EQ(fetch<OVKFetchConfigurationTypeResultObject>(std::make_shared<OVKFetchConfigurationTypeRequest>())->configurationType, 0U);
    EXPECT_EQ(fetch<OVKFetchAdHocConfigurationResultObject>(std::make_shared<OVKFetchAdHocConfigurationRequest>())->configuration,
              manager->adHocConfiguration());
    EXPECT_FALSE(fetch<OVKFetchOrvellaConfigurationResultObject>(std::make_shared<OVKFetchOrvellaConfigurationRequest>())->configuration);
    // Never staged: a result without a certificate.
    auto unstaged = fetch<OVKFetchStagedAdHocIdentityCertificateResultObject>(std::make_shared<OVKFetchStagedAdHocIdentityCertificateRequest>());
    ASSERT_TRUE(unstaged);
    EXPECT_FALSE(unstaged->stagedAdHocIdentityCertificate);

    ASSERT_TRUE(UserDefaults::standardDefaults()->set("CERTIFICATE", "stage"));
    ASSERT_TRUE(manager->setProfileConfiguration(Value::Dictionary{{key(kPWEDUOrganizationUUIDKey), kOrganization}}));
    ASSERT_TRUE(manager->setProfileConfiguration(std::nullopt));  // back to ad hoc: an identity is staged
    ASSERT_TRUE(manager->stagedAdHocIdentity());
    auto staged = fetch<OVKFetchStagedAdHocIdentityCertificateResultObject>(std::make_shared<OVKFetchStagedAdHocIdentityCertificateRequest>());
    EXPECT_EQ(staged->stagedAdHocIdentityCertificate, manager->stagedAdHocIdentity()->certificate()->der());

    ASSERT_TRUE(manager->setProfileConfiguration(Value::Dictionary{{key(kPWEDUOrganizationUUIDKey), kOrganization}}));
    EXPECT_EQ(fetch<OVKFetchConfigurationTypeResultObject>(std::make_shared<OVKFetchConfigurationTypeRequest>())->configurationType,
              OVKConfigurationTypeManaged);
    EXPECT_EQ(fetch<OVKFetchOrvellaConfigurationResultObject>(std::make_shared<OVKFetchOrvellaConfigurationRequest>())->configuration,
              manager->effectiveProfileWarden());
}

TEST_F(ConfigurationRequestTest, AMergeKeepsWhatItDoesNotNameAndAReplacementGetsANewStudent)
{
    const Value::Dictionary information{{key(kOVKAdHocConfigurationStudentDisplayNameKey), "Sam Reyes"},
                                        {key(kOVKAdHocConfigurationStudentGivenNameKey), "Sam"},
                                        {key(kOVKAdHocConfigurationStudentFamilyNameKey), "Reyes"}};
    ASSERT_FALSE(setAdHoc({{key(kOVKAdHocConfigurationEnabledKey), true},
                           {key(kOVKAdHocConfigurationAutoAssistEnabledKey), true},
                           {key(kOVKAdHocConfigurationDefaultStudentInformationKey), information}},
                          true));
    const Value::Dictionary first = *manager->storedAdHocConfiguration();
    ASSERT_TRUE(first.contains(key(kOVKAdHocConfigurationStudentIdentifierKey)));
    ASSERT_TRUE(first.contains(key(kOVKAdHocConfigurationStudentIdentityPersistentIDKey)));
    EXPECT_EQ(manager->configurationType(), OVKConfigurationTypeAdHoc);
    EXPECT_FALSE(heard->names.empty()) << "the pane hears that the configuration changed";
    EXPECT_TRUE(std::ranges::find(heard->names, std::string(kConfigurationDidChange)) != heard->names.end());

    // One key: everything else stays, the student and the identity included.
    ASSERT_FALSE(setAdHoc({{key(kOVKAdHocConfigurationAutoAssistEnabledKey), false}}, true));
    Value::Dictionary expected = first;
    expected[key(kOVKAdHocConfigurationAutoAssistEnabledKey)] = false;
    EXPECT_EQ(*manager->storedAdHocConfiguration(), expected);

    // One name of the student's information: the other names stay.
    ASSERT_FALSE(setAdHoc({{key(kOVKAdHocConfigurationDefaultStudentInformationKey),
                            Value::Dictionary{{key(kOVKAdHocConfigurationStudentGivenNameKey), "Samuel"}}}},
                          true));
    Value::Dictionary merged = information;
    merged[key(kOVKAdHocConfigurationStudentGivenNameKey)] = "Samuel";
    expected[key(kOVKAdHocConfigurationDefaultStudentInformationKey)] = merged;
    EXPECT_EQ(*manager->storedAdHocConfiguration(), expected);

    // A replacement without the student's keys: a new student and a new identity.
    ASSERT_FALSE(setAdHoc({{key(kOVKAdHocConfigurationEnabledKey), true}}, false));
    const Value::Dictionary replaced = *manager->storedAdHocConfiguration();
    EXPECT_FALSE(replaced.contains(key(kOVKAdHocConfigurationAutoAssistEnabledKey)));
    EXPECT_NE(replaced.at(key(kOVKAdHocConfigurationStudentIdentifierKey)), first.at(key(kOVKAdHocConfigurationStudentIdentifierKey)));
    EXPECT_NE(replaced.at(key(kOVKAdHocConfigurationStudentIdentityPersistentIDKey)),
              first.at(key(kOVKAdHocConfigurationStudentIdentityPersistentIDKey)));
    EXPECT_TRUE(log->contains("Replacing ad-hoc configuration"));
    EXPECT_TRUE(log->contains("Merging in ad hoc configuration"));
}

TEST_F(ConfigurationRequestTest, AMergeInManagedOperationLeavesTheManagedStudentOutOfTheAdHocFile)
{
    const Value::Dictionary adHocStudent{{key(kOVKAdHocConfigurationStudentDisplayNameKey), "Sam at home"}};
    ASSERT_FALSE(setAdHoc({{key(kOVKAdHocConfigurationDefaultStudentInformationKey), adHocStudent}}, true));
    const Value::Dictionary managedUser{{key(kPWEDUUserIdentifierKey), "s1"}, {key(kPWEDUUserNameKey), "Sam at school"}};
    ASSERT_TRUE(manager->setProfileConfiguration(Value::Dictionary{{key(kPWEDUOrganizationUUIDKey), kOrganization},
                                                                    {key(kPWEDUSingleUserIdentifierKey), "s1"},
                                                                    {key(kPWEDUUsersKey), Value::Array{managedUser}}}));
    ASSERT_EQ(manager->configurationType(), OVKConfigurationTypeManaged);
    // What the interface answers in managed operation carries the school's student ...
    ASSERT_NE(manager->adHocConfiguration()->at(key(kOVKAdHocConfigurationDefaultStudentInformationKey)), Value(adHocStudent));

    ASSERT_FALSE(setAdHoc({{key(kOVKAdHocConfigurationAutoAssistEnabledKey), false}}, true));
    // ... but the file keeps the student's own.
    const Value::Dictionary stored = *manager->storedAdHocConfiguration();
    EXPECT_EQ(stored.at(key(kOVKAdHocConfigurationDefaultStudentInformationKey)), Value(adHocStudent));
    EXPECT_EQ(stored.at(key(kOVKAdHocConfigurationAutoAssistEnabledKey)), Value(false));
}

TEST_F(ConfigurationRequestTest, OnlyLocalClientsReadOrSetTheAdHocConfiguration)
{
    const auto record = LRNControlGroupEnrollmentRecord::managedLMQEnrollmentRecord();
    const auto teacherSession =
        GVFControlSessionIdentifier::fromString(GVFControlGroupIdentifier::make(*UUID::fromString(kOrganization), 3)->stringValue() + "@10.0.0.9");
    const auto teacher = LRNTaskOperationContext::make(teacherSession, nullptr, std::nullopt, nullptr, std::nullopt, false);
    const auto local = LRNTaskOperationContext::make(teacherSession, nullptr, std::nullopt, nullptr, std::nullopt, true);
    auto setRequest = std::make_shared<OVKSetAdHocConfigurationRequest>();
    setRequest->configuration = Value::Dictionary{{key(kOVKAdHocConfigurationEnabledKey), true}};
    const struct {
        std::shared_ptr<Object> request;
        bool localOnly;
    } cases[] = {
        {std::make_shared<OVKFetchConfigurationTypeRequest>(), true},
        {std::make_shared<OVKFetchAdHocConfigurationRequest>(), true},
        {setRequest, true},
        {std::make_shared<OVKFetchOrvellaConfigurationRequest>(), false},
        {std::make_shared<OVKFetchStagedAdHocIdentityCertificateRequest>(), false},
    };
    const std::optional<Value::Dictionary> before = manager->storedAdHocConfiguration();
    for (const auto& c : cases) {
        const std::string className(c.request->className());
        SCOPED_TRACE(className);
        const LRNRequestDispatchTable::Entry* entry = LRNRequestDispatchTable::shared().entryForRequestClassName(className);
        ASSERT_TRUE(entry);
        ErrorPtr invalid;
        EXPECT_FALSE(entry->validate(std::make_shared<OVKEmptyRequest>(), &invalid));
        ASSERT_TRUE(invalid);
        EXPECT_TRUE(invalid->is(OVKErrorDomain, 2));
        EXPECT_EQ(invalid->userInfo().at(key(kOVKInvalidParameterErrorKey)), Value("request"));

        for (const auto& context : {teacher, local}) {
            auto operation = entry->make(c.request, context, {});
            operation->start();
            runMainLoop();
            ASSERT_TRUE(operation->isFinished());
            const bool refused = c.localOnly && !context->isLocalSession();
            if (refused) {
                ASSERT_TRUE(operation->error());
                EXPECT_TRUE(operation->error()->is(RLYErrorDomain, kRLYRequestNotServedErrorCode));
                EXPECT_EQ(operation->error()->userInfo().at(key(kRLYErrorRequestNameKey)), Value(className));
                EXPECT_EQ(manager->storedAdHocConfiguration(), before);
            } else {
                EXPECT_FALSE(operation->error()) << operation->error()->description();
            }
        }
    }
}

}  // namespace
