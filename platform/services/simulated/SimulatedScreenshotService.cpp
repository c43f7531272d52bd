#include "platform/services/simulated/SimulatedScreenshotService.h"

#include <zlib.h>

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

void appendBigEndian32(Value::Data& bytes, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<std::uint8_t>(value >> shift));
}

void appendChunk(Value::Data& png, const char (&type)[5], const Value::Data& payload)
{
    appendBigEndian32(png, static_cast<std::uint32_t>(payload.size()));
    const std::size_t typeStart = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), payload.begin(), payload.end());
    const uLong crc = crc32(0L, png.data() + typeStart, static_cast<uInt>(png.size() - typeStart));
    appendBigEndian32(png, static_cast<std::uint32_t>(crc));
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
    // Rows of RGB pixels, each after its filter byte (0: none): a grey screen with a darker top
    // bar, enough to tell the image's orientation.
    const std::size_t rowBytes = 1 + std::size_t{size.width} * 3;
    Value::Data raw(rowBytes * size.height, 0);
    for (std::uint32_t y = 0; y < size.height; ++y) {
        const std::uint8_t shade = y < std::max<std::uint32_t>(1, size.height / 20) ? 0x40 : 0xC0;
        std::fill(raw.begin() + static_cast<std::ptrdiff_t>(y * rowBytes + 1), raw.begin() + static_cast<std::ptrdiff_t>((y + 1) * rowBytes),
                  shade);
    }
    uLongf compressedSize = compressBound(static_cast<uLong>(raw.size()));
    Value::Data compressed(compressedSize);
    if (compress2(compressed.data(), &compressedSize, raw.data(), static_cast<uLong>(raw.size()), Z_BEST_SPEED) != Z_OK) return {};
    compressed.resize(compressedSize);

    Value::Data png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Value::Data header;
    appendBigEndian32(header, size.width);
    appendBigEndian32(header, size.height);
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits per sample, RGB, deflate, no filter choice, no interlace
    appendChunk(png, "IHDR", header);
    appendChunk(png, "IDAT", compressed);
    appendChunk(png, "IEND", {});
    return png;
}
