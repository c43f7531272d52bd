#include "daemon/device/LRNGenerateURLAlertTextOperation.h"

#include <utility>

#include "daemon/core/LRNAskAlertText.h"
#include "daemon/device/LRNGenerateBookAlertTextOperation.h"
#include "daemon/device/LRNHomarchServices.h"
#include "daemon/device/URLAdditions.h"
#include "platform/foundation/BlockOperation.h"
#include "platform/foundation/Log.h"
#include "platform/orvellakit/product/OVKStrings.h"
#include "platform/orvellakit/task/RLYError.h"
#include "platform/orvellakit/task/RLYOperationQueue.h"
#include "platform/services/CourseLibrary.h"

namespace {

const Log& log()
{
    static const Log& handle = Log::operation();
    return handle;
}

// The queue of the main thread, on which the book prompt's answer is handed on.
const std::shared_ptr<RLYOperationQueue>& mainOperationQueue()
{
    static const auto* queue = new std::shared_ptr<RLYOperationQueue>(RLYOperationQueue::make("com.quillon.orvella.main"));
    return *queue;
}

std::optional<std::string> nonEmpty(std::optional<std::string> text)
{
    return (text && !text->empty()) ? std::move(text) : std::nullopt;
}

}  // namespace

std::shared_ptr<LRNGenerateURLAlertTextOperation> LRNGenerateURLAlertTextOperation::make(URL url, std::optional<std::string> urlDisplayName,
                                                                                         std::string instructorName)
{
    return std::shared_ptr<LRNGenerateURLAlertTextOperation>(
        new LRNGenerateURLAlertTextOperation(std::move(url), std::move(urlDisplayName), std::move(instructorName)));
}

LRNGenerateURLAlertTextOperation::LRNGenerateURLAlertTextOperation(URL url, std::optional<std::string> urlDisplayName,
                                                                   std::string instructorName)
    : mURL(std::move(url)), mURLDisplayName(nonEmpty(std::move(urlDisplayName))), mInstructorName(std::move(instructorName))
{
}

void LRNGenerateURLAlertTextOperation::main()
{
    lrn_handlingApp(mURL, [weak = weakAs<LRNGenerateURLAlertTextOperation>()](std::optional<std::string> bundleIdentifier, ErrorPtr error) {
        if (auto self = weak.lock()) self->handlingAppDidFinish(bundleIdentifier, std::move(error));
    });
}

void LRNGenerateURLAlertTextOperation::handlingAppDidFinish(const std::optional<std::string>& bundleIdentifier, ErrorPtr error)
{
    if (endIfCancelled()) return;
    if (error) {
        endOperationWithError(std::move(error));
        return;
    }
    // The look-up answers an application whenever it has no error.
    const std::string identifier = bundleIdentifier.value_or(std::string());
    if (identifier == kBookReaderBundleIdentifier) {
        bookAlertTextWithInstructorName(mInstructorName, [weak = weakAs<LRNGenerateURLAlertTextOperation>()](
                                                             std::shared_ptr<const LRNAskAlertText> text, ErrorPtr error) {
            if (auto self = weak.lock()) self->bookAlertTextDidFinish(std::move(text), std::move(error));
        });
    } else if (identifier == kCourseCatalogueBundleIdentifier) {
        endWithText(courseAlertTextWithInstructorName(mInstructorName));
    } else if (identifier == kBrowserBundleIdentifier) {
        endWithText(webSiteAlertTextWithInstructorName(mInstructorName));
    } else {
        endWithText(genericAlertTextWithInstructorName(mInstructorName, identifier));
    }
}

void LRNGenerateURLAlertTextOperation::bookAlertTextDidFinish(std::shared_ptr<const LRNAskAlertText> text, ErrorPtr error)
{
    if (endIfCancelled()) return;
    if (text && !error) {
        endWithText(std::move(text));
        return;
    }
    log().error("%@: Failed to generate book alert text. Falling back to generic alert text. Error: %{public}@", this, error);
    endWithText(genericAlertTextWithInstructorName(mInstructorName, kBookReaderBundleIdentifier));
}

std::shared_ptr<const LRNAskAlertText> LRNGenerateURLAlertTextOperation::genericAlertTextWithInstructorName(
    const std::string& instructorName, std::string_view bundleIdentifier) const
{
    const std::string application =
        LRNHomarchServices::localizedApplicationNameForDisplayIdentifier(bundleIdentifier).value_or(std::string(bundleIdentifier));
    std::string message = mURLDisplayName
                              ? OVKFormat(OVKLocalizedString("Allow %@ to open “%@” in %@?"), {instructorName, *mURLDisplayName, application})
                              : OVKFormat(OVKLocalizedString("Allow %@ to open a link in %@?"), {instructorName, application});
    return std::make_shared<const LRNAskAlertText>(OVKLocalizedString("Open Link"), std::move(message));
}

std::shared_ptr<const LRNAskAlertText> LRNGenerateURLAlertTextOperation::courseAlertTextWithInstructorName(const std::string& instructorName) const
{
    std::optional<std::string> courseName = mURLDisplayName;
    if (std::optional<CourseLibraryCourse> course = courseWithURL(mURL)) courseName = course->shortName;
    std::string message = courseName ? OVKFormat(OVKLocalizedString("Allow %@ to open “%@”?", "Alternate"), {instructorName, *courseName})
                                     : OVKFormat(OVKLocalizedString("Allow %@ to open a course in Melodion U?"), {instructorName});
    return std::make_shared<const LRNAskAlertText>(OVKLocalizedString("Open Course"), std::move(message));
}

std::shared_ptr<const LRNAskAlertText> LRNGenerateURLAlertTextOperation::webSiteAlertTextWithInstructorName(const std::string& instructorName) const
{
    std::string message = mURLDisplayName
                              ? OVKFormat(OVKLocalizedString("Allow %@ to open “%@”?", "Alternate2"), {instructorName, *mURLDisplayName})
                              : OVKFormat(OVKLocalizedString("Allow %@ to open a web site in Navora?"), {instructorName});
    return std::make_shared<const LRNAskAlertText>(OVKLocalizedString("Open Web Site"), std::move(message));
}

std::optional<CourseLibraryCourse> LRNGenerateURLAlertTextOperation::courseWithURL(const URL& url)
{
    std::shared_ptr<CourseLibrary> library = CourseLibrary::sharedLibrary();
    if (!library) return std::nullopt;
    for (CourseLibraryCourse& course : library->courses())
        if (course.courseURL == url) return std::move(course);
    return std::nullopt;
}

void LRNGenerateURLAlertTextOperation::bookAlertTextWithInstructorName(const std::string& instructorName,
                                                                       AlertTextCompletion completion) const
{
    auto bookText = LRNGenerateBookAlertTextOperation::make(mURL, mURLDisplayName, instructorName);
    RLYOperationQueue::ovk_backgroundQueue()->addOperation(bookText);
    auto handOn = BlockOperation::make([bookText, completion = std::move(completion)] {
        if (ErrorPtr error = bookText->error()) {
            completion(nullptr, std::move(error));
            return;
        }
        completion(std::dynamic_pointer_cast<const LRNAskAlertText>(bookText->resultObject().object()), nullptr);
    });
    handOn->addDependency(bookText);
    mainOperationQueue()->addOperation(handOn);
}

void LRNGenerateURLAlertTextOperation::endWithText(std::shared_ptr<const LRNAskAlertText> text)
{
    endOperationWithResultObject(Value(std::shared_ptr<const Object>(std::move(text))));
}

bool LRNGenerateURLAlertTextOperation::endIfCancelled()
{
    if (!isCanceled()) return false;
    endOperationWithError(RLYErrorWithCodeAndUserInfo(kRLYCancelledErrorCode));
    return true;
}
