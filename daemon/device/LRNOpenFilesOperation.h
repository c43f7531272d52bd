#pragma once

#include <memory>
#include <set>
#include <string_view>
#include <vector>

#include "daemon/core/LRNTaskOperation.h"
#include "daemon/device/LRNCreateTemporaryFileOperation.h"
#include "platform/orvellakit/product/OVKShowOpenDialogOperation.h"

// Serves OVKOpenFilesRequest: writes each file the request carries to a temporary file (in
// parallel on the background queue), then offers them to the student in the received-files
// dialog. It ends with no result when the student accepts, with the dialog's error otherwise, with
// RLY 404 when cancelled before the dialog. No consent, no exclusivity, no logged-in user needed.
class LRNOpenFilesOperation final : public LRNTaskOperation {
public:
    static constexpr std::string_view kClassName = "LRNOpenFilesOperation";

    static std::shared_ptr<LRNOpenFilesOperation> make(std::shared_ptr<Object> request, std::shared_ptr<const LRNTaskOperationContext> context,
                                                       std::weak_ptr<LRNTaskOperationDelegate> delegate);
    // The base validation; the class (product-domain 2, "request"); then, in the task layer's
    // domain (2): "request.fileItems" without items or for an item without data, then
    // "request.senderName".
    static bool validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error);

    void cancel() override;
    std::string_view className() const override { return kClassName; }

protected:
    void runWithRequest(const std::shared_ptr<Object>& request) override;

private:
    using LRNTaskOperation::LRNTaskOperation;

    void createFileOperationsDidFinish(const std::vector<std::shared_ptr<LRNCreateTemporaryFileOperation>>& operations);
    void openURLs(std::set<URL> urls);
    void showDialogOperationDidFinish(const Operation& dialog);

    std::shared_ptr<OVKShowOpenDialogOperation> mShowDialogOperation;
    std::vector<std::shared_ptr<LRNCreateTemporaryFileOperation>> mCreateFileOperations;
};
