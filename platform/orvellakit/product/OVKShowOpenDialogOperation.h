#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"
#include "platform/orvellakit/task/RLYOperation.h"
#include "platform/services/OpenDialogService.h"

// Shows the system dialog that offers received files to the student, and ends when it is
// answered: with no result when the student accepts, with the dialog's error when the student
// declines, with RLY 404 when it is cancelled (the dialog is withdrawn). May be started on any
// thread; the dialog is shown and answered on the main run loop.
class OVKShowOpenDialogOperation final : public RLYOperation {
public:
    static constexpr std::string_view kClassName = "OVKShowOpenDialogOperation";

    OVKShowOpenDialogOperation(std::set<URL> fileURLs, bool keepOriginalFiles, std::optional<Value::Data> previewImageData,
                               std::optional<std::string> senderName, bool autoAccept, std::optional<std::string> sourceBundleIdentifier,
                               std::optional<std::string> filesDescription);

    const OpenDialogService::Request& dialogRequest() const { return mRequest; }

    bool isAsynchronous() const override { return true; }
    void cancel() override;
    std::string_view className() const override { return kClassName; }

protected:
    void main() override;

private:
    void showDialog();

    const OpenDialogService::Request mRequest;
    // Main thread.
    std::shared_ptr<OpenDialogService> mService;
    std::optional<std::uint64_t> mDialog;
};
