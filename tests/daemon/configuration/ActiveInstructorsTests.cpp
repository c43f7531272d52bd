#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "daemon/configuration/LRNConfigurationManager.h"
#include "daemon/configuration/LRNGenerateInstructorOperation.h"
#include "platform/foundation/RunLoop.h"
#include "platform/orvellakit/product/OVKError.h"
#include "platform/orvellakit/product/OVKInstructor.h"
#include "platform/orvellakit/task/RLYError.h"
#include "daemon/TeacherSessionTest.h"

namespace {

// Teachers' sessions of two ad-hoc classes the student is enrolled in; each teacher is the
// record's teacher under the identifier its client names.
class ActiveInstructorsTest : public TeacherSessionTest {
protected:
    static std::shared_ptr<LRNControlGroupEnrollmentRecord> classWithTeacher(const std::string& className, const std::string& teacherName,
                                                                              std::optional<std::string> imageIdentifier = std::nullopt)
    {
        auto teacher = std::make_shared<OVKUser>();
        teacher->userIdentifier = "id of " + teacherName;
        teacher->displayName = teacherName;
        teacher->imageIdentifier = std::move(imageIdentifier);
        return LRNControlGroupEnrollmentRecord::make(GVFControlGroupIdentifier::make(UUID::random(), 12), className, std::nullopt,
                                                     {{std::string(kInstructorIdentifier), teacher}},
                                                     LRNControlGroupEnrollmentRecord::PersistentIDs{}, nullptr, false, false, false);
    }
    // Connects a teacher of that class, with the client token `token`.
    void connectTeacherOf(const std::shared_ptr<LRNControlGroupEnrollmentRecord>& inClass, const std::string& token)
    {
        record = inClass;
        enroll(record);
        teacher(token);
        RunLoop::main().runUntil([&] { return daemon->activeCourseIdentifiers().size() == teachers.size(); }, 5.0);
        runMainLoop();
    }
    std::optional<std::vector<std::shared_ptr<const OVKInstructor>>> fetch()
    {
        std::optional<std::vector<std::shared_ptr<const OVKInstructor>>> fetched;
        daemon->fetchActiveInstructorsWithCompletion([&](std::vector<std::shared_ptr<const OVKInstructor>> instructors) {
            EXPECT_TRUE(RunLoop::isMainThread());
            fetched = std::move(instructors);
        });
        runMainLoop();
        return fetched;
    }
};

TEST_F(ActiveInstructorsTest, WithNoTeacherInTouchTheCompletionGetsAnEmptyArrayAndWithoutOneNothingHappens)
{
    daemon->fetchActiveInstructorsWithCompletion(nullptr);
    runMainLoop();
    auto fetched = fetch();
    ASSERT_TRUE(fetched);
    EXPECT_TRUE(fetched->empty());
}

TEST_F(ActiveInstructorsTest, EachActiveSessionGivesItsInstructorWithItsClassNameAndStoredPictureInTheSessionsOrder)
{
    ErrorPtr error;
    const Value::Data picture{0x89, 'P', 'N', 'G'};
    std::optional<std::string> stored = LRNConfigurationManager::sharedManager()->storeUserImageData(picture, &error);
    ASSERT_TRUE(stored) << error->description();
    auto biology = classWithTeacher("Biology", "Ms Lee", stored);
    auto art = classWithTeacher("Art", "Mr Ng");
    connectTeacherOf(biology, "A");
    connectTeacherOf(art, "B");

    auto fetched = fetch();
    ASSERT_TRUE(fetched);
    ASSERT_EQ(fetched->size(), 2u);
    const auto& lee = *fetched->at(0);
    EXPECT_EQ(lee.courseName, "Biology");
    EXPECT_EQ(lee.displayName, "Ms Lee");
    EXPECT_EQ(lee.userIdentifier, "id of Ms Lee");
    EXPECT_EQ(lee.imageData, picture);
    ASSERT_TRUE(lee.sessionIdentifier);
    EXPECT_EQ(lee.sessionIdentifier->stringValue(), classStrings.at("A") + "@10.0.0.1");
    const auto& ng = *fetched->at(1);
    EXPECT_EQ(ng.courseName, "Art");
    EXPECT_EQ(ng.displayName, "Mr Ng");
    EXPECT_FALSE(ng.imageData);
    EXPECT_FALSE(log->contains("Failed to fetch image data"));
}

TEST_F(ActiveInstructorsTest, APictureThatCannotBeReadIsLoggedOnceAndLeftOut)
{
    connectTeacherOf(classWithTeacher("Biology", "Ms Lee", "0BADF00D-0000-4000-8000-000000000000"), "A");

    auto fetched = fetch();
    ASSERT_TRUE(fetched);
    ASSERT_EQ(fetched->size(), 1u);
    EXPECT_EQ(fetched->front()->displayName, "Ms Lee");
    EXPECT_FALSE(fetched->front()->imageData);
    std::size_t lines = 0;
    for (const auto& line : log->messages(LogLevel::Error))
        lines += line.find("Failed to fetch image data for instructor with identifier id of Ms Lee. Error: ") != std::string::npos;
    EXPECT_EQ(lines, 1u);
}

TEST_F(ActiveInstructorsTest, AnInstructorThatCannotBeGeneratedIsLoggedAndLeftOutOfTheArray)
{
    auto biology = classWithTeacher("Biology", "Ms Lee");
    auto art = classWithTeacher("Art", "Mr Ng");
    connectTeacherOf(biology, "A");
    connectTeacherOf(art, "B");

    std::optional<std::vector<std::shared_ptr<const OVKInstructor>>> fetched;
    daemon->fetchActiveInstructorsWithCompletion([&](auto instructors) { fetched = std::move(instructors); });
    // The student leaves Biology before its instructor is made.
    ErrorPtr error;
    ASSERT_TRUE(LRNConfigurationManager::sharedManager()->removeEnrollmentRecordWithIdentifier(biology->groupIdentifier(), &error));
    runMainLoop();

    ASSERT_TRUE(fetched);
    ASSERT_EQ(fetched->size(), 1u);
    EXPECT_EQ(fetched->front()->courseName, "Art");
    EXPECT_TRUE(log->contains("Failed to generate instructor for instructor identifier id of Ms Lee, session " + classStrings.at("A") +
                              "@10.0.0.1. Error: "));
}

TEST_F(ActiveInstructorsTest, AGeneratorEndsWith14WithoutARecordOrIdentifierAnd404WhenCancelledBeforeItsWork)
{
    auto teacherUser = std::make_shared<OVKUser>();
    teacherUser->displayName = "Ms Lee";
    const auto run = [](const std::shared_ptr<LRNGenerateInstructorOperation>& generator, bool cancelFirst) {
        generator->start();
        if (cancelFirst) generator->cancel();
        runMainLoop();
        EXPECT_TRUE(generator->isFinished());
        return generator->error();
    };
    const auto unknownClass = GVFControlSessionIdentifier::fromString(GVFControlGroupIdentifier::make(UUID::random(), 3)->stringValue());
    ErrorPtr noRecord = run(std::make_shared<LRNGenerateInstructorOperation>(teacherUser, nullptr, unknownClass), false);
    ASSERT_TRUE(noRecord);
    EXPECT_TRUE(noRecord->is(OVKErrorDomain, 14)) << noRecord->description();
    ErrorPtr noIdentifier = run(std::make_shared<LRNGenerateInstructorOperation>(teacherUser, nullptr, nullptr), false);
    ASSERT_TRUE(noIdentifier);
    EXPECT_TRUE(noIdentifier->is(OVKErrorDomain, 14));

    const auto inClass = GVFControlSessionIdentifier::fromString(record->groupIdentifier()->stringValue());
    ErrorPtr cancelled = run(std::make_shared<LRNGenerateInstructorOperation>(teacherUser, nullptr, inClass), true);
    ASSERT_TRUE(cancelled);
    EXPECT_TRUE(cancelled->is(RLYErrorDomain, kRLYCancelledErrorCode));
    auto made = std::make_shared<LRNGenerateInstructorOperation>(teacherUser, nullptr, inClass);
    EXPECT_EQ(run(made, false), nullptr);
    EXPECT_EQ(made->resultObject().objectAs<OVKInstructor>()->courseName, "Biology");
}

}  // namespace
