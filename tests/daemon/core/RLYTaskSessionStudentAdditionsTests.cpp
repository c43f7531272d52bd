#include "daemon/core/RLYTaskSessionStudentAdditions.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "CoreTestEnvironment.h"
#include "platform/orvellakit/product/OVKConstants.h"
#include "platform/orvellakit/product/OVKError.h"
#include "platform/orvellakit/task/RLYTaskServer.h"

namespace {

using RLYTaskSessionStudentAdditionsTest = CoreTest;

TEST_F(RLYTaskSessionStudentAdditionsTest, TheClassAClientNamesGivesItsRecordOrError14WithWhatItNamed)
{
    const std::string managedClass = GVFControlGroupIdentifier::ovk_managedLMQGroupIdentifier()->stringValue();
    const std::string unknownClass = "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0FF:12@10.0.0.1";
    const struct {
        const char* name;
        std::optional<Value> identifier;  // under the session-identifier key; none: absent
        bool parses;
        std::optional<std::string> reported;  // kOVKSessionIdentifierStringErrorKey; none: enrolled
    } cases[] = {
        {"absent", std::nullopt, false, "<nil>"},
        {"a number", Value(12), false, "<nil>"},
        {"unparsable", Value("class 12"), false, "class 12"},
        {"a class the student is not enrolled in", Value(unknownClass), true, unknownClass},
        {"the built-in managed class", Value(managedClass), true, std::nullopt},
    };
    auto server = RLYTaskServer::make();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Value::Dictionary userInfo{{std::string(OVKTaskClientInstructorIdentifierUserInfoKey), Value("teacher-1")}};
        if (c.identifier) userInfo.emplace(std::string(OVKTaskClientSessionIdentifierUserInfoKey), *c.identifier);
        auto session = RLYTaskSession::make(server, nullptr, userInfo);

        EXPECT_EQ(lrn_instructorIdentifierString(*session), "teacher-1");
        EXPECT_EQ(lrn_sessionIdentifierString(*session).has_value(), c.identifier && c.identifier->string());

        ErrorPtr identifierError;
        auto identifier = lrn_sessionIdentifier(*session, &identifierError);
        EXPECT_EQ(identifier != nullptr, c.parses);
        ErrorPtr recordError;
        auto record = lrn_enrollmentRecord(*session, &recordError);
        if (!c.reported) {
            ASSERT_TRUE(record);
            EXPECT_FALSE(recordError);
            EXPECT_TRUE(record->groupIdentifier()->isEqual(*identifier->groupIdentifier()));
            continue;
        }
        EXPECT_FALSE(record);
        const Value::Dictionary expected{{std::string(kOVKSessionIdentifierStringErrorKey), Value(*c.reported)}};
        ASSERT_TRUE(recordError);
        EXPECT_TRUE(recordError->is(OVKErrorDomain, 14));
        EXPECT_EQ(recordError->userInfo(), expected);
        EXPECT_EQ(identifierError != nullptr, !c.parses);
        if (identifierError) {
            EXPECT_EQ(identifierError->userInfo(), expected);
        }
        // Without a slot the answer is the same and no error is needed.
        EXPECT_FALSE(lrn_enrollmentRecord(*session, nullptr));
    }
}

TEST_F(RLYTaskSessionStudentAdditionsTest, TheInstructorIdentifierMustBeAString)
{
    auto session = RLYTaskSession::make(RLYTaskServer::make(), nullptr,
                                        {{std::string(OVKTaskClientInstructorIdentifierUserInfoKey), Value(7)}});
    EXPECT_FALSE(lrn_instructorIdentifierString(*session));
}

}  // namespace
