#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/foundation/Executor.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/SerialQueue.h"
#include "platform/foundation/Value.h"
#include "platform/services/ScreenshotService.h"

// The simulated tablet's screenshot service. It answers each call with a PNG image (8-bit RGB) of
// the simulated screen, scaled down to fit the size asked for and never up (a size of 0 leaves
// that side free), on a queue of its own, or through the executor a test chose. Tests make it
// fail and hold its answers back.
class SimulatedScreenshotService final : public Object {
public:
    enum class Behaviour {
        Answer,          // the image
        FailScreenshot,  // a reply with kErrorScreenshotFailed
        DropConnection,  // the connection's error handler with kErrorConnectionInterrupted
    };
    struct Call {
        double maxWidth = 0;
        double maxHeight = 0;
    };
    struct Size {
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        friend bool operator==(const Size&, const Size&) = default;
    };
    static constexpr Size kDefaultScreenSize{2048, 1536};

    SimulatedScreenshotService();

    // A connection to the service named; calls through one to any other name fail with
    // kErrorConnectionInvalid, as do calls before resume() or after invalidate().
    std::shared_ptr<ScreenshotServiceConnection> makeConnection(std::string_view serviceName);

    // Driving the service.
    void setScreenSize(Size size);
    void setBehaviour(Behaviour behaviour);
    // While held, answers wait; releasing sends those that waited, in order.
    void holdAnswers();
    void releaseAnswers();
    void setCallbackExecutor(Executor& executor) { mChosen.store(&executor); }

    // Reading back.
    std::vector<Call> calls() const;
    // Answers waiting while held.
    std::size_t heldAnswerCount() const;

    // The size of the image for a screen of `screen` asked no larger than `maxWidth` x `maxHeight`.
    static Size fittedSize(Size screen, double maxWidth, double maxHeight);
    // A plain PNG image of that size.
    static Value::Data makePNG(Size size);

    std::string_view className() const override { return "SimulatedScreenshotService"; }

private:
    friend class SimulatedScreenshotConnection;
    // The answer to one call through a valid connection, sent now or held.
    void answer(std::function<void()> reply);
    Executor& queue();
    Value::Data image(double maxWidth, double maxHeight) const;
    Behaviour behaviour() const;
    void record(Call call);

    const std::shared_ptr<SerialQueue> mQueue = SerialQueue::make("SimulatedScreenshotService");
    std::atomic<Executor*> mChosen{nullptr};
    mutable std::mutex mMutex;
    Size mScreenSize = kDefaultScreenSize;
    Behaviour mBehaviour = Behaviour::Answer;
    bool mHolding = false;
    std::vector<std::function<void()>> mHeld;
    std::vector<Call> mCalls;
};
