#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Error.h"
#include "platform/foundation/URL.h"
#include "platform/orvellakit/task/RLYOperation.h"

class LRNAskAlertText;
struct CourseLibraryCourse;

// The detailed prompt text for a link a teacher wants to open, chosen by the application that
// handles the link: the book reader (the book or chapter, see LRNGenerateBookAlertTextOperation,
// falling back to the generic text), the course catalogue (the course's short name), the browser
// (the web site), or any other (the generic text naming the application). Ends with an
// LRNAskAlertText, the handler look-up's error, or the task layer's 404 once cancelled.
class LRNGenerateURLAlertTextOperation final : public RLYOperation {
public:
    static constexpr std::string_view kBookReaderBundleIdentifier = "com.quillon.Readora";
    static constexpr std::string_view kCourseCatalogueBundleIdentifier = "com.quillon.melodionu";
    static constexpr std::string_view kBrowserBundleIdentifier = "com.quillon.mobilenavora";

    using AlertTextCompletion = std::function<void(std::shared_ptr<const LRNAskAlertText> text, ErrorPtr error)>;

    static std::shared_ptr<LRNGenerateURLAlertTextOperation> make(URL url, std::optional<std::string> urlDisplayName,
                                                                  std::string instructorName);

    std::shared_ptr<const LRNAskAlertText> genericAlertTextWithInstructorName(const std::string& instructorName,
                                                                              std::string_view bundleIdentifier) const;
    std::shared_ptr<const LRNAskAlertText> courseAlertTextWithInstructorName(const std::string& instructorName) const;
    std::shared_ptr<const LRNAskAlertText> webSiteAlertTextWithInstructorName(const std::string& instructorName) const;
    // The first course of the course library with that URL.
    static std::optional<CourseLibraryCourse> courseWithURL(const URL& url);
    // Runs the book prompt on the framework's background queue; the completion follows on the
    // main run loop.
    void bookAlertTextWithInstructorName(const std::string& instructorName, AlertTextCompletion completion) const;

    std::string_view className() const override { return "LRNGenerateURLAlertTextOperation"; }

protected:
    void main() override;

private:
    LRNGenerateURLAlertTextOperation(URL url, std::optional<std::string> urlDisplayName, std::string instructorName);

    void handlingAppDidFinish(const std::optional<std::string>& bundleIdentifier, ErrorPtr error);
    void bookAlertTextDidFinish(std::shared_ptr<const LRNAskAlertText> text, ErrorPtr error);
    void endWithText(std::shared_ptr<const LRNAskAlertText> text);
    bool endIfCancelled();

    const URL mURL;
    const std::optional<std::string> mURLDisplayName;
    const std::string mInstructorName;
};
