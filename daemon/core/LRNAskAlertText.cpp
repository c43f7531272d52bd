#include "daemon/core/LRNAskAlertText.h"

#include "platform/orvellakit/product/OVKStrings.h"

namespace {

// The English wordings of one prompt, which are also its keys in the string table.
struct Wording {
    std::string_view titleWithName;  // formatted with the teacher's name
    std::string_view titleWithoutName;
    std::string_view message;
};

constexpr Wording kOpenAppWording{
    "%@ wants to open an app on your Tabrix", "Your teacher wants to open an app on your Tabrix",
    "“Always Allow” will allow any of your teachers to open apps on your Tabrix. This can be configured in Settings."};
constexpr Wording kOpenURLWording{
    "%@ wants to open a link on your Tabrix", "Your teacher wants to open a link on your Tabrix",
    "“Always Allow” will allow any of your teachers to open links on your Tabrix. This can be configured in Settings."};
constexpr Wording kLockWording{
    "%@ wants to lock your Tabrix", "Your teacher wants to lock your Tabrix",
    "“Always Allow” will allow any of your teachers to lock your Tabrix. This can be configured in Settings."};
constexpr Wording kScreenObserveWording{
    "%@ wants to view your screen", "Your teacher wants to view your screen",
    "“Always Allow” will allow any of your teachers to view your screen or Projexa your Tabrix. This can be configured in Settings."};
constexpr Wording kProjexaWording{
    "%@ wants to Projexa your Tabrix", "Your teacher wants to Projexa your Tabrix",
    "“Always Allow” will allow any of your teachers to Projexa your Tabrix or view your screen. This can be configured in Settings."};

std::shared_ptr<const LRNAskAlertText> makeText(const LRNAskAlertText::InstructorName& instructorName, const Wording& wording)
{
    // An empty name would leave the title starting with " wants to"; the generic form reads better.
    std::string title = instructorName && !instructorName->empty()
                            ? OVKFormat(OVKLocalizedString(wording.titleWithName), {*instructorName})
                            : OVKLocalizedString(wording.titleWithoutName);
    return std::make_shared<const LRNAskAlertText>(std::move(title), OVKLocalizedString(wording.message));
}

}  // namespace

LRNAskAlertText::LRNAskAlertText(std::string title, std::string message) : mTitle(std::move(title)), mMessage(std::move(message)) {}

std::shared_ptr<const LRNAskAlertText> LRNAskAlertText::openAppTextWithInstructorName(const InstructorName& instructorName)
{
    return makeText(instructorName, kOpenAppWording);
}

std::shared_ptr<const LRNAskAlertText> LRNAskAlertText::openURLTextWithInstructorName(const InstructorName& instructorName)
{
    return makeText(instructorName, kOpenURLWording);
}

std::shared_ptr<const LRNAskAlertText> LRNAskAlertText::lockTextWithInstructorName(const InstructorName& instructorName)
{
    return makeText(instructorName, kLockWording);
}

std::shared_ptr<const LRNAskAlertText> LRNAskAlertText::screenObserveTextWithInstructorName(const InstructorName& instructorName)
{
    return makeText(instructorName, kScreenObserveWording);
}

std::shared_ptr<const LRNAskAlertText> LRNAskAlertText::projexaTextWithInstructorName(const InstructorName& instructorName)
{
    return makeText(instructorName, kProjexaWording);
}
