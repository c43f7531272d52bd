#include "daemon/core/LRNAskAlertText.h"

#include "platform/orvellakit/product/OVKStrings.h"

LRNAskAlertText::LRNAskAlertText(std::string title, std::string message) : mTitle(std::move(title)), mMessage(std::move(message)) {}

std::shared_ptr<const LRNAskAlertText> LRNAskAlertText::make(const InstructorName& instructorName, std::string_view titleWithName,
                                                             std::string_view titleWithoutName, std::string_view message)
{
    // An empty name would leave the title starting with " wants to"; the generic form reads better.
    std::string title = instructorName && !instructorName->empty()
                            ? OVKFormat(OVKLocalizedString(titleWithName), {*instructorName})
                            : OVKLocalizedString(titleWithoutName);
    return std::make_shared<const LRNAskAlertText>(std::move(title), OVKLocalizedString(message));
}

std::shared_ptr<const LRNAskAlertText> LRNAskAlertText::openAppTextWithInstructorName(const InstructorName& instructorName)
{
    return make(instructorName, "%@ wants to open an app on your Tabrix", "Your teacher wants to open an app on your Tabrix",
                "“Always Allow” will allow any of your teachers to open apps on your Tabrix. This can be configured in "
                "Settings.");
}

std::shared_ptr<const LRNAskAlertText> LRNAskAlertText::openURLTextWithInstructorName(const InstructorName& instructorName)
{
    return make(instructorName, "%@ wants to open a link on your Tabrix", "Your teacher wants to open a link on your Tabrix",
                "“Always Allow” will allow any of your teachers to open links on your Tabrix. This can be configured in "
                "Settings.");
}

std::shared_ptr<const LRNAskAlertText> LRNAskAlertText::lockTextWithInstructorName(const InstructorName& instructorName)
{
    return make(instructorName, "%@ wants to lock your Tabrix", "Your teacher wants to lock your Tabrix",
                "“Always Allow” will allow any of your teachers to lock your Tabrix. This can be configured in Settings.");
}

std::shared_ptr<const LRNAskAlertText> LRNAskAlertText::screenObserveTextWithInstructorName(const InstructorName& instructorName)
{
    return make(instructorName, "%@ wants to view your screen", "Your teacher wants to view your screen",
                "“Always Allow” will allow any of your teachers to view your screen or Projexa your Tabrix. This can be "
                "configured in Settings.");
}

std::shared_ptr<const LRNAskAlertText> LRNAskAlertText::projexaTextWithInstructorName(const InstructorName& instructorName)
{
    return make(instructorName, "%@ wants to Projexa your Tabrix", "Your teacher wants to Projexa your Tabrix",
                "“Always Allow” will allow any of your teachers to Projexa your Tabrix or view your screen. This can be "
                "configured in Settings.");
}
