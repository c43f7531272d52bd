#include "platform/services/simulated/SimulatedScreenshotService.h"

#include "platform/services/PNGCodec.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

namespace {

ErrorPtr screenshotError(std::int64_t code, std::string description)
{
    return Error::make(std::string(ScreenshotServiceConnection::kErrorDomain), code,
                       {{std::string(kErrorLocalizedDescriptionKey), Value(std::move(description))}});
}

}  // namespace

class SimulatedScreenshotConnection final : public ScreenshotServiceConnection {
public:
    SimulatedScreenshotConnection(std::weak_ptr<SimulatedScreenshotService> service, bool knownService)
        : mService(std::move(service)), mKnownService(knownService)
    {
    }

    void resume() override
    {
        std::lock_guard lock(mMutex);
        mResumed = true;
    }

    void invalidate() override
    {
        std::lock_guard lock(mMutex);
        mInvalidated = true;
    }

    void fetchScreenshotDataWithMaximumSize(double maxWidth, double maxHeight, ErrorHandler errorHandler, Completion completion) override
    {
        auto service = mService.lock();
        if (!service) return;
        bool usable = false;
        {
            std::lock_guard lock(mMutex);
            usable = mKnownService && mResumed && !mInvalidated;
        }
        // The pending call keeps the connection alive until it is answered.
        auto self = sharedAs<SimulatedScreenshotConnection>();
        if (!usable) {
            service->queue().execute([self, errorHandler] {
                if (errorHandler) errorHandler(screenshotError(kErrorConnectionInvalid, "The connection to the service is invalid."));
            });
            return;
        }
        service->record({maxWidth, maxHeight});
        const SimulatedScreenshotService::Behaviour behaviour = service->behaviour();
        service->answer([self, weakService = mService, behaviour, maxWidth, maxHeight, errorHandler, completion] {
            // An answer that comes after the connection was invalidated ends the call as a
            // connection failure, as the transport would.
            bool invalidated = false;
            {
                std::lock_guard lock(self->mMutex);
                invalidated = self->mInvalidated;
            }
            auto service = weakService.lock();
            if (invalidated || !service || behaviour == SimulatedScreenshotService::Behaviour::DropConnection) {
                if (errorHandler) errorHandler(screenshotError(kErrorConnectionInterrupted, "The connection to the service was interrupted."));
            } else if (behaviour == SimulatedScreenshotService::Behaviour::FailScreenshot) {
                if (completion) completion(std::nullopt, screenshotError(kErrorScreenshotFailed, "The screenshot could not be taken."));
            } else if (completion) {
                completion(service->image(maxWidth, maxHeight), nullptr);
            }
        });
    }

private:
    const std::weak_ptr<SimulatedScreenshotService> mService;
    const bool mKnownService;
    std::mutex mMutex;
    bool mResumed = false;
    bool mInvalidated = false;
};

SimulatedScreenshotService::SimulatedScreenshotService() = default;

std::shared_ptr<ScreenshotServiceConnection> SimulatedScreenshotService::makeConnection(std::string_view serviceName)
{
    return std::make_shared<SimulatedScreenshotConnection>(weakAs<SimulatedScreenshotService>(),
                                                           serviceName == ScreenshotServiceConnection::kServiceName);
}

void SimulatedScreenshotService::setScreenSize(Size size)
{
    std::lock_guard lock(mMutex);
    mScreenSize = size;
}

void SimulatedScreenshotService::setBehaviour(Behaviour behaviour)
{
    std::lock_guard lock(mMutex);
    mBehaviour = behaviour;
}

void SimulatedScreenshotService::holdAnswers()
{
    std::lock_guard lock(mMutex);
    mHolding = true;
}

void SimulatedScreenshotService::releaseAnswers()
{
    std::vector<std::function<void()>> held;
    {
        std::lock_guard lock(mMutex);
        mHolding = false;
        held = std::exchange(mHeld, {});
    }
    for (auto& reply : held) queue().execute(std::move(reply));
}

std::vector<SimulatedScreenshotService::Call> SimulatedScreenshotService::calls() const
{
    std::lock_guard lock(mMutex);
    return mCalls;
}

std::size_t SimulatedScreenshotService::heldAnswerCount() const
{
    std::lock_guard lock(mMutex);
    return mHeld.size();
}

void SimulatedScreenshotService::answer(std::function<void()> reply)
{
    {
        std::lock_guard lock(mMutex);
        if (mHolding) {
            mHeld.push_back(std::move(reply));
            return;
        }
    }
    queue().execute(std::move(reply));
}

Executor& SimulatedScreenshotService::queue()
{
    Executor* chosen = mChosen.load();
    return chosen ? *chosen : *mQueue;
}

Value::Data SimulatedScreenshotService::image(double maxWidth, double maxHeight) const
{
    Size screen;
    {
        std::lock_guard lock(mMutex);
        screen = mScreenSize;
    }
    return makePNG(fittedSize(screen, maxWidth, maxHeight));
}

SimulatedScreenshotService::Behaviour SimulatedScreenshotService::behaviour() const
{
    std::lock_guard lock(mMutex);
    return mBehaviour;
}

void SimulatedScreenshotService::record(Call call)
{
    std::lock_guard lock(mMutex);
    mCalls.push_back(call);
}

SimulatedScreenshotService::Size SimulatedScreenshotService::fittedSize(Size screen, double maxWidth, double maxHeight)
{
    double scale = 1.0;
    // NaN and negative sizes leave their side free, as 0 does.
    if (maxWidth > 0 && screen.width > 0) scale = std::min(scale, maxWidth / screen.width);
    if (maxHeight > 0 && screen.height > 0) scale = std::min(scale, maxHeight / screen.height);
    const auto side = [scale](std::uint32_t length) {
        return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::floor(length * scale)));
    };
    return {side(screen.width), side(screen.height)};
}

Value::Data SimulatedScreenshotService::makePNG(Size size)
{
    // A grey screen with a darker top bar, enough to tell the image's orientation.
    const std::size_t rowBytes = std::size_t{size.width} * 4;
    const std::uint32_t barHeight = std::max<std::uint32_t>(1, size.height / 20);
    Value::Data rgba(rowBytes * size.height, 0xFF);
    for (std::uint32_t y = 0; y < size.height; ++y) {
        const std::uint8_t shade = y < barHeight ? 0x40 : 0xC0;
        for (std::size_t x = 0; x < rowBytes; x += 4) std::fill_n(rgba.begin() + static_cast<std::ptrdiff_t>(y * rowBytes + x), 3, shade);
    }
    return PNGCodec::encode(size.width, size.height, rgba).value_or(Value::Data{});
}
