#include "daemon/core/LRNTaskOperationContext.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>

#include "CoreTestEnvironment.h"
#include "daemon/core/LRNPermanentTokenAuthenticator.h"
#include "daemon/core/LRNTaskOperation.h"

namespace {

// The smallest operation, to read what an operation makes of its context.
class PlainOperation final : public LRNTaskOperation {
public:
    explicit PlainOperation(std::shared_ptr<const LRNTaskOperationContext> context)
        : LRNTaskOperation(std::make_shared<Object>(), std::move(context), {})
    {
    }
};

std::shared_ptr<const GVFControlGroupIdentifier> someClass()
{
    return GVFControlGroupIdentifier::fromString("0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0FF:12");
}

std::shared_ptr<const LRNControlGroupEnrollmentRecord> recordWithTeacher(std::string identifier, std::string name)
{
    auto teacher = std::make_shared<OVKUser>();
    teacher->userIdentifier = identifier;
    teacher->displayName = std::move(name);
    return LRNControlGroupEnrollmentRecord::make(someClass(), "Biology", std::nullopt, {{identifier, teacher}}, std::nullopt,
                                                 nullptr, false, false, false);
}

using LRNTaskOperationContextTest = CoreTest;

TEST_F(LRNTaskOperationContextTest, TheAddressIsTheLeadersInDottedFormOrAllZeroWithoutAnIdentifier)
{
    const struct {
        const char* leader;  // nullptr: no session identifier
        const char* expected;
    } cases[] = {{nullptr, "0.0.0.0"}, {"10.0.0.1", "10.0.0.1"}, {"192.168.1.20", "192.168.1.20"}, {"255.255.255.255", "255.255.255.255"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        std::shared_ptr<const GVFControlSessionIdentifier> session;
        if (c.leader) session = GVFControlSessionIdentifier::make(someClass(), ::inet_addr(c.leader));
        auto context = LRNTaskOperationContext::make(session, nullptr, std::nullopt, nullptr, std::nullopt);
        EXPECT_EQ(context->ipAddress(), c.expected);
        EXPECT_EQ(context->sessionIdentifier(), session);
    }
}

TEST_F(LRNTaskOperationContextTest, TheInstructorIsTheRecordsTeacherUnderTheGivenIdentifier)
{
    auto record = recordWithTeacher("teacher-1", "Ms. Rivera");
    const struct {
        std::optional<std::string_view> instructorIdentifier;
        std::shared_ptr<const LRNControlGroupEnrollmentRecord> record;
        std::optional<std::string> instructorName;
    } cases[] = {
        {"teacher-1", record, "Ms. Rivera"},
        {"teacher-2", record, std::nullopt},
        {std::nullopt, record, std::nullopt},
        {"teacher-1", nullptr, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.instructorIdentifier.value_or("<none>")) + (c.record ? " with record" : " without record"));
        auto context = LRNTaskOperationContext::make(nullptr, c.record, c.instructorIdentifier, nullptr, "token");
        EXPECT_EQ(context->instructor() != nullptr, c.instructorName.has_value());
        EXPECT_EQ(std::make_shared<PlainOperation>(context)->instructorName(), c.instructorName);
        EXPECT_EQ(context->enrollmentRecord(), c.record);
        EXPECT_EQ(context->sessionToken(), "token");
    }
}

TEST_F(LRNTaskOperationContextTest, TheOtherInitialisersLeaveAllButTheAddressEmpty)
{
    for (const auto& [context, address] : {std::pair{LRNTaskOperationContext::makeWithIPAddress("172.16.4.2"), "172.16.4.2"},
                                           std::pair{LRNTaskOperationContext::make(), "0.0.0.0"}}) {
        SCOPED_TRACE(address);
        EXPECT_EQ(context->ipAddress(), address);
        EXPECT_FALSE(context->sessionIdentifier());
        EXPECT_FALSE(context->instructor());
        EXPECT_FALSE(context->enrollmentRecord());
        EXPECT_FALSE(context->tokenAuthenticator());
        EXPECT_FALSE(context->sessionToken());
    }
}

TEST_F(LRNTaskOperationContextTest, TheManagedLocalContextIsThatOfTheBuiltInManagedClass)
{
    auto context = LRNTaskOperationContext::managedLMQContext();
    const auto managedClass = GVFControlGroupIdentifier::ovk_managedLMQGroupIdentifier();

    ASSERT_TRUE(context->enrollmentRecord());
    EXPECT_TRUE(context->enrollmentRecord()->groupIdentifier()->isEqual(*managedClass));
    EXPECT_TRUE(context->enrollmentRecord()->isManaged());
    ASSERT_TRUE(context->sessionIdentifier());
    EXPECT_TRUE(context->sessionIdentifier()->groupIdentifier()->isEqual(*managedClass));
    EXPECT_EQ(context->ipAddress(), "0.0.0.0");
    EXPECT_FALSE(context->instructor());
    EXPECT_FALSE(context->tokenAuthenticator());
    EXPECT_FALSE(context->sessionToken());
}

TEST_F(LRNTaskOperationContextTest, TheDescriptionNamesTheSessionTheRecordAndTheTokenSet)
{
    auto record = recordWithTeacher("teacher-1", "Ms. Rivera");
    auto session = GVFControlSessionIdentifier::make(someClass(), ::inet_addr("10.0.0.1"));
    auto tokens = std::make_shared<LRNPermanentTokenAuthenticator>();
    auto context = LRNTaskOperationContext::make(session, record, "teacher-1", tokens, "secret-token");

    const std::string description = context->description();
    EXPECT_TRUE(std::regex_match(description, std::regex("<LRNTaskOperationContext: 0x[0-9a-f]+ \\{ sessionIdentifier = (.*), "
                                                          "enrollmentRecord = (.*), tokenAuthenticator = (.*) \\}>")))
        << description;
    EXPECT_NE(description.find(session->description()), std::string::npos);
    EXPECT_NE(description.find(record->description()), std::string::npos);
    EXPECT_NE(description.find(tokens->description()), std::string::npos);
    EXPECT_EQ(description.find("secret-token"), std::string::npos);

    EXPECT_NE(LRNTaskOperationContext::make()->description().find(
                  "{ sessionIdentifier = (null), enrollmentRecord = (null), tokenAuthenticator = (null) }"),
              std::string::npos);
}

}  // namespace
