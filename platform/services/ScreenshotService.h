#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/foundation/Error.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

// The product framework's screenshot service, a process of its own reached over the local
// inter-process transport under kServiceName: a client makes a connection, resumes it and calls
// the service's one call through it. A pending call keeps its connection alive.
class ScreenshotServiceConnection : public Object {
public:
    static constexpr std::string_view kServiceName = "com.quillon.OrvellaKit.ScreenshotService";

    // Failures of the connection and of the service.
    static constexpr std::string_view kErrorDomain = "ScreenshotService";
    enum ErrorCode : std::int64_t {
        kErrorConnectionInvalid = 1,      // no such service, or the connection was not resumed or was invalidated
        kErrorConnectionInterrupted = 2,  // the service went away while the call was pending
        kErrorScreenshotFailed = 3,       // the service could not take the screenshot
    };

    // The connection failed; the call's completion will not be called.
    using ErrorHandler = std::function<void(const ErrorPtr& error)>;
    // Exactly one of the two is set.
    using Completion = std::function<void(std::optional<Value::Data> imageData, ErrorPtr error)>;

    // A new connection to the service named, not yet resumed; nullptr only when the tablet could
    // not be loaded, which the program checks (SimulatedTablet::shared) before it starts anything.
    static std::shared_ptr<ScreenshotServiceConnection> makeConnection(std::string_view serviceName);

    virtual void resume() = 0;
    // Pending calls end through their error handlers.
    virtual void invalidate() = 0;

    // The service's call, through a proxy whose error handler is `errorHandler`: an image of the
    // screen no larger than the size given (in points). Exactly one of `errorHandler` and
    // `completion` is called, once, on the connection's own queue.
    virtual void fetchScreenshotDataWithMaximumSize(double maxWidth, double maxHeight, ErrorHandler errorHandler,
                                                    Completion completion) = 0;

    std::string_view className() const override { return "ScreenshotServiceConnection"; }
};
