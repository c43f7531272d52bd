#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "daemon/configuration/LRNConfigurationManager.h"
#include "daemon/configuration/LRNControlGroupEnrollmentRecord.h"
#include "daemon/core/LRNDaemon.h"
#include "platform/foundation/DaemonSettings.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UUID.h"
#include "platform/orvellakit/management/GVFControlGroupIdentifier.h"
#include "platform/orvellakit/product/OVKConstants.h"
#include "platform/orvellakit/product/OVKCredentialStoreUtility.h"
#include "platform/orvellakit/product/OVKUser.h"
#include "platform/orvellakit/task/RLYTaskClientOperation.h"
#include "platform/orvellakit/task/RLYTaskClientSession.h"
#include "platform/orvellakit/task/RLYWireCoder.h"
#include "platform/orvellakit/task/RLYWireMessage.h"
#include "support/TestCertificateAuthority.h"
#include "support/TestTeacher.h"
#include "tests/daemon/core/CoreTestEnvironment.h"
#include "tests/daemon/core/SharedDaemon.h"

// The daemon in ad-hoc operation, classes the student is in (their teachers' anchor: the school's
// authority), the settings pane as a local client, and teachers on loopback that reach the
// student over TLS once they advertise their class. Each class `number` is taught by
// instructorIdentifier(number); its student is "Sam".
class AdHocClassroomTest : public CoreTest {
protected:
    using Record = LRNControlGroupEnrollmentRecord;

    static constexpr std::string_view kOrganization = "2A3B4C5D-6E7F-4081-92A3-B4C5D6E7F809";
    static constexpr std::string_view kStudentIdentifier = "student-sam";

    static std::shared_ptr<const GVFControlGroupIdentifier> course(std::uint32_t number)
    {
        return GVFControlGroupIdentifier::make(*UUID::fromString(kOrganization), number);
    }
    static std::string key(std::string_view name) { return std::string(name); }
    static std::string instructorIdentifier(std::uint32_t number) { return "teacher-" + std::to_string(number); }

    AdHocClassroomTest() { shareddaemon::browseOnLoopback(); }

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(shareddaemon::start(daemon));
        manager = LRNConfigurationManager::sharedManager();
        ASSERT_TRUE(manager->setAdHocConfiguration({{key(kOVKAdHocConfigurationEnabledKey), true}}));
        settleConfiguration();
        schoolAnchorID =
            OVKCredentialStoreUtility::sharedUtility()->addItem(*school.certificate(), LRNConfigurationManager::kCredentialAccessGroup);
        ASSERT_TRUE(schoolAnchorID);
    }
    void TearDown() override
    {
        for (const auto& client : clients) client->invalidate();
        teachers.clear();
        runMainLoop();
    }

    // The recompute's default permissions, and the daemon's coalesced answer to the change (the
    // browser follows the classes).
    void settleConfiguration()
    {
        runMainLoop();
        clock->advance(1.0);
        runMainLoop();
    }

    // The student "Sam" made from `student` when given; the anchors default to the school's.
    std::shared_ptr<Record> enroll(std::uint32_t number, std::string name, bool tombstoned = false,
                                   std::optional<Record::PersistentIDs> anchors = std::nullopt,
                                   std::shared_ptr<OVKUser> student = nullptr)
    {
        auto instructor = std::make_shared<OVKUser>();
        instructor->userIdentifier = instructorIdentifier(number);
        instructor->displayName = "Teacher " + std::to_string(number);
        if (!student) {
            student = std::make_shared<OVKUser>();
            student->userIdentifier = std::string(kStudentIdentifier);
            student->displayName = "Sam";
        }
        auto record = Record::make(course(number), std::move(name), std::nullopt, {{instructorIdentifier(number), instructor}},
                                   anchors ? std::move(anchors) : Record::PersistentIDs{*schoolAnchorID}, std::move(student), tombstoned,
                                   false, false);
        EXPECT_TRUE(manager->upsertEnrollmentRecord(*record, nullptr));
        settleConfiguration();
        return record;
    }

    // A local client (the settings pane), in the managed local class.
    std::shared_ptr<RLYTaskClientSession> connect()
    {
        auto client = RLYTaskClientSession::make(DaemonSettings::shared()->socketPath(), std::string(RLYWireMessage::kTaskInterface), {},
                                                 resultClasses);
        EXPECT_TRUE(client->connect());
        EXPECT_TRUE(RunLoop::main().runUntil(
            [&] {
                auto served = daemon->server()->clientSessionWithUUID(client->sessionUUID());
                return served && served->isConnected();
            },
            5.0));
        runMainLoop();
        clients.push_back(client);
        return client;
    }

    // The teacher of class `number`, connected to the student over TLS.
    std::shared_ptr<TestTeacher> teacher(std::uint32_t number)
    {
        TestTeacher::Options options;
        options.group = course(number);
        options.identity = school.issue("leader: Teacher " + std::to_string(number));
        options.allowedClasses = resultClasses;
        options.userInfo = {{key(OVKTaskClientInstructorIdentifierUserInfoKey), Value(instructorIdentifier(number))}};
        auto teacher = TestTeacher::make(std::move(options));
        teacher->startAdvertising(daemon->sessionBrowser()->beaconPort());
        EXPECT_TRUE(teacher->waitUntilConnected());
        runMainLoop();
        teachers.push_back(teacher);
        return teacher;
    }

    std::shared_ptr<RLYTaskClientOperation> send(RLYTaskClientSession& client, std::shared_ptr<Object> request)
    {
        auto operation = std::make_shared<RLYTaskClientOperation>(std::move(request));
        client.enqueueOperation(operation);
        EXPECT_TRUE(RunLoop::main().runUntil([&] { return operation->isFinished(); }, 5.0));
        runMainLoop();
        return operation;
    }
    template <class Result>
    std::shared_ptr<const Result> fetch(RLYTaskClientSession& client, std::shared_ptr<Object> request)
    {
        auto operation = send(client, std::move(request));
        EXPECT_FALSE(operation->error()) << operation->error()->description();
        return operation->resultObject().objectAs<Result>();
    }

    TestCertificateAuthority school{"School Authority"};
    std::optional<Value::Data> schoolAnchorID;
    std::shared_ptr<LRNDaemon> daemon;
    std::shared_ptr<LRNConfigurationManager> manager;
    // The classes the pane's and the teachers' results decode.
    RLYWireCoder::ClassSet resultClasses{key(GVFControlGroupIdentifier::kClassName), key(OVKUser::kClassName)};
    std::vector<std::shared_ptr<RLYTaskClientSession>> clients;
    std::vector<std::shared_ptr<TestTeacher>> teachers;
};
