#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"

// Failures of the received-files dialog.
inline constexpr std::string_view kOpenDialogErrorDomain = "OpenDialogService";
enum OpenDialogErrorCode : std::int64_t {
    kOpenDialogErrorDeclined = 1,   // the student declined the files
    kOpenDialogErrorCancelled = 2,  // the dialog was withdrawn before the student answered
};

// The system dialog that offers received files to the student, who accepts them (they go to the
// app that opens them) or declines them. Like the alert service it is modal: one dialog on screen at
// a time, later ones waiting their turn. Every call is safe from any thread; the answer comes once,
// on the main run loop.
class OpenDialogService : public Object {
public:
    struct Request {
        std::vector<URL> fileURLs;
        bool keepOriginalFiles = false;
        std::optional<Value::Data> previewImageData;
        std::optional<std::string> senderName;
        bool autoAccept = false;
        std::optional<std::string> sourceBundleIdentifier;
        std::optional<std::string> filesDescription;
    };
    // No error: accepted.
    using Completion = std::function<void(ErrorPtr error)>;

    // The process's service: the simulated tablet's; nullptr only without a tablet.
    static std::shared_ptr<OpenDialogService> sharedService();

    // Shows the dialog (or queues it behind the one on screen); the answer its identifier names.
    virtual std::uint64_t showDialog(Request request, Completion completion) = 0;
    // Withdraws the dialog (shown or waiting), which then answers kOpenDialogErrorCancelled; an
    // answered one is left alone.
    virtual void cancelDialog(std::uint64_t dialog) = 0;

    std::string_view className() const override { return "OpenDialogService"; }
};
