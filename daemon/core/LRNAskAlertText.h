#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Object.h"

// The title and message of the prompt that asks the student to allow a teacher's action. The
// factories take the teacher's display name (the requesting operation's instructorName()); without
// one, or with an empty one, the title speaks of "Your teacher". Every text is looked up in the
// product's string table by its English wording.
class LRNAskAlertText final : public Object {
public:
    using InstructorName = std::optional<std::string>;

    LRNAskAlertText(std::string title, std::string message);

    static std::shared_ptr<const LRNAskAlertText> openAppTextWithInstructorName(const InstructorName& instructorName);
    static std::shared_ptr<const LRNAskAlertText> openURLTextWithInstructorName(const InstructorName& instructorName);
    static std::shared_ptr<const LRNAskAlertText> lockTextWithInstructorName(const InstructorName& instructorName);
    static std::shared_ptr<const LRNAskAlertText> screenObserveTextWithInstructorName(const InstructorName& instructorName);
    static std::shared_ptr<const LRNAskAlertText> projexaTextWithInstructorName(const InstructorName& instructorName);

    const std::string& title() const { return mTitle; }
    const std::string& message() const { return mMessage; }

    std::string_view className() const override { return "LRNAskAlertText"; }

private:
    const std::string mTitle;
    const std::string mMessage;
};
