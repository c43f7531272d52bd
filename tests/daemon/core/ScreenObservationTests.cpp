#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../TeacherSessionTest.h"
#include "daemon/core/LRNActivityUI.h"
#include "daemon/device/LRNFetchScreenshotOperation.h"
#include "platform/orvellakit/management/GVFScreenRequests.h"
#include "platform/orvellakit/product/OVKError.h"
#include "platform/orvellakit/task/RLYError.h"
#include "platform/services/PWConstants.h"
#include "platform/services/PNGCodec.h"
#include "platform/services/ScreenshotService.h"
#include "support/WorkerThread.h"

namespace {

using SettingValue = SimulatedProfileConnection::SettingValue;
using Size = SimulatedScreenshotService::Size;
using Behaviour = SimulatedScreenshotService::Behaviour;

constexpr std::uint64_t kDeny = 0;
constexpr std::uint64_t kAllow = 1;

std::shared_ptr<GVFFetchScreenshotRequest> screenshotRequest(std::uint64_t maxWidth = 512, std::uint64_t maxHeight = 512)
{
    auto request = std::make_shared<GVFFetchScreenshotRequest>();
    request->maxWidth = maxWidth;
    request->maxHeight = maxHeight;
    return request;
}

// The width and height a PNG decodes to; none when it is not one.
std::optional<Size> pngSize(const Value::Data& png)
{
    std::optional<RGBAPixels> pixels = PNGCodec::decode(png, 4096);
    if (!pixels) return std::nullopt;
    return Size{pixels->width, pixels->height};
}

// Teachers take screenshots of the simulated tablet; the student sees it in the status bar.
class ScreenObservationTest : public TeacherSessionTest {
protected:
    void SetUp() override
    {
        resultClasses = {std::string(GVFFetchScreenshotResultObject::kClassName)};
        TeacherSessionTest::SetUp();
        screenshots = tablet->screenshotService();
        statusBar = tablet->statusBarService();
        allowObserving();
        acceptedTeacher("A");
    }

    void allowObserving(std::uint64_t value = 1, bool askFirst = false)
    {
        profile->setSetting(std::string(PWFeatureOrvellaScreenObservationAllowed), std::nullopt,
                            SettingValue{static_cast<int>(value), askFirst});
    }

    // A screenshot goes on once it has asked the service.
    std::size_t progress() const override { return screenshots->calls().size(); }

    bool indicatorShown() const { return statusBar->isItemShown(LRNActivityUI::kScreenObserveStatusBarItem); }

    // The image a finished request brought back.
    static std::optional<Value::Data> image(const Request& request)
    {
        auto result = request->resultObject().objectAs<GVFFetchScreenshotResultObject>();
        if (!result) return std::nullopt;
        return result->data;
    }

    // The service answers on its own queue, off the main thread: the request ends over there and
    // crosses back.
    Request takeScreenshot(std::uint64_t maxWidth = 512, std::uint64_t maxHeight = 512, const std::string& clientToken = "A")
    {
        auto request = sendRequest(screenshotRequest(maxWidth, maxHeight), clientToken);
        waitForEnd(*request);
        return request;
    }

    std::shared_ptr<SimulatedScreenshotService> screenshots;
    std::shared_ptr<SimulatedStatusBarService> statusBar;
};

TEST_F(ScreenObservationTest, AScreenshotFitsTheSizeAskedForAndIsNeverLarger)
{
    const struct {
        std::uint64_t maxWidth;
        std::uint64_t maxHeight;
        Size expected;
    } cases[] = {
        {1024, 1024, {1024, 768}},
        {100, 1000, {100, 75}},
        {0, 384, {512, 384}},
        {0, 0, {2048, 1536}},
        {5000, 5000, {2048, 1536}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.maxWidth << " x " << c.maxHeight);
        auto request = takeScreenshot(c.maxWidth, c.maxHeight);

        ASSERT_TRUE(request->isFinished());
        ASSERT_FALSE(request->error()) << request->error()->description();
        const std::optional<Value::Data> data = image(request);
        ASSERT_TRUE(data);
        EXPECT_EQ(pngSize(*data), c.expected);
        ASSERT_FALSE(screenshots->calls().empty());
        EXPECT_EQ(screenshots->calls().back().maxWidth, static_cast<double>(c.maxWidth));
        EXPECT_EQ(screenshots->calls().back().maxHeight, static_cast<double>(c.maxHeight));
    }
    EXPECT_TRUE(alerts->alerts().empty()) << "allowed without asking";
    EXPECT_TRUE(indicatorShown());
}

TEST_F(ScreenObservationTest, ConsentDecidesBeforeTheServiceIsAsked)
{
    const struct {
        const char* name;
        std::uint64_t value;
        bool askFirst;
        std::optional<std::uint64_t> button;  // the student's answer, when asked
        std::optional<std::int64_t> errorCode;
    } cases[] = {
        {"asked and allowed", 1, true, kAllow, std::nullopt},
        {"asked and denied", 1, true, kDeny, 110},
        {"never allowed", 0, false, std::nullopt, 110},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        allowObserving(c.value, c.askFirst);
        const std::string token = "teacher-" + std::to_string(i);
        acceptedTeacher(token);
        const std::size_t callsBefore = screenshots->calls().size();

        auto request = sendRequest(screenshotRequest(), token);
        if (c.button) {
            ASSERT_TRUE(alerts->currentAlert());
            EXPECT_EQ(alerts->currentAlert()->header(), "Ms Lee wants to view your screen");
            EXPECT_EQ(screenshots->calls().size(), callsBefore) << "nothing is taken before the answer";
            ASSERT_TRUE(answer(*c.button));
        }
        waitForEnd(*request);

        if (c.errorCode) {
            expectError(*request, OVKErrorDomain, *c.errorCode);
            EXPECT_EQ(screenshots->calls().size(), callsBefore);
        } else {
            EXPECT_FALSE(request->error());
            EXPECT_TRUE(image(request));
            EXPECT_EQ(screenshots->calls().size(), callsBefore + 1);
        }
    }
}

TEST_F(ScreenObservationTest, WithoutAnEnrollmentRecordNothingIsAsked)
{
    record = nullptr;
    auto request = sendRequest(screenshotRequest(), "stranger");

    expectError(*request, OVKErrorDomain, 16);
    EXPECT_TRUE(screenshots->calls().empty());
    EXPECT_TRUE(alerts->alerts().empty());
    EXPECT_FALSE(indicatorShown());
}

TEST_F(ScreenObservationTest, AFailingServiceEndsTheRequestWithItsErrorAndHidesTheIndicator)
{
    const struct {
        const char* name;
        Behaviour behaviour;
        std::int64_t code;
    } cases[] = {
        {"the service cannot take one", Behaviour::FailScreenshot, ScreenshotServiceConnection::kErrorScreenshotFailed},
        {"the connection goes", Behaviour::DropConnection, ScreenshotServiceConnection::kErrorConnectionInterrupted},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        screenshots->setBehaviour(Behaviour::Answer);
        takeScreenshot();
        ASSERT_TRUE(indicatorShown());

        screenshots->setBehaviour(c.behaviour);
        auto request = takeScreenshot();

        expectError(*request, ScreenshotServiceConnection::kErrorDomain, c.code);
        EXPECT_FALSE(image(request));
        EXPECT_FALSE(indicatorShown()) << "a failed screenshot hides the indicator at once";
    }
}

TEST_F(ScreenObservationTest, ACancelledScreenshotEndsCancelledAndShowsNothing)
{
    // While the student is asked.
    allowObserving(1, true);
    auto asked = sendRequest(screenshotRequest());
    ASSERT_TRUE(alerts->currentAlert());
    cancel(asked);
    expectError(*asked, RLYErrorDomain, kRLYCancelledErrorCode);
    EXPECT_TRUE(screenshots->calls().empty());

    // After the call went out: the 404 comes with the reply, and the image is dropped.
    allowObserving();
    screenshots->holdAnswers();
    auto pending = sendRequest(screenshotRequest());
    RunLoop::main().runUntil([&] { return screenshots->heldAnswerCount() == 1; }, kRealTimeGuard);
    ASSERT_EQ(screenshots->heldAnswerCount(), 1u);
    pending->cancel();
    runMainLoop();
    screenshots->releaseAnswers();
    waitForEnd(*pending);

    expectError(*pending, RLYErrorDomain, kRLYCancelledErrorCode);
    EXPECT_FALSE(image(pending));
    EXPECT_FALSE(indicatorShown());
}

TEST_F(ScreenObservationTest, AnswersFromAnotherThreadEndTheRequestOnTheMainThread)
{
    WorkerThread worker;
    screenshots->setCallbackExecutor(worker);

    auto request = takeScreenshot(256, 256);

    ASSERT_FALSE(request->error()) << request->error()->description();
    const std::optional<Value::Data> data = image(request);
    ASSERT_TRUE(data);
    EXPECT_EQ(pngSize(*data), (Size{256, 192}));
    EXPECT_TRUE(indicatorShown());
    worker.drain();
    screenshots->setCallbackExecutor(RunLoop::main());
}

TEST_F(ScreenObservationTest, TheIndicatorStaysUntilFiveSecondsAfterTheLastScreenshot)
{
    takeScreenshot();
    EXPECT_TRUE(indicatorShown());
    clock->advance(3.0);
    takeScreenshot();
    clock->advance(4.9);
    EXPECT_TRUE(indicatorShown()) << "the second screenshot pushed the hide to five seconds after it";
    clock->advance(0.2);
    EXPECT_FALSE(indicatorShown());
    EXPECT_EQ(statusBar->calls(), (std::vector<std::string>{"add item 20", "add style overrides 32", "remove item 20",
                                                            "remove style overrides 32"}))
        << "shown once and hidden once, without flicker";

    // A failed screenshot with nothing shown changes nothing.
    screenshots->setBehaviour(Behaviour::FailScreenshot);
    takeScreenshot();
    clock->advance(10.0);
    EXPECT_EQ(statusBar->calls().size(), 4u);
}

TEST(LRNActivityUITest, ShowingAndHidingAreIdempotentOnTheStatusBar)
{
    TemporaryDirectory root;
    ::setenv("LEARNERD_ROOT", (root / "root").c_str(), 1);
    auto statusBar = SimulatedTablet::shared()->statusBarService();
    auto ui = LRNActivityUI::make();

    ui->hideScreenObserveIndicator();
    ui->hideActiveConnectionIndicator();
    EXPECT_TRUE(statusBar->calls().empty());

    ui->showScreenObserveIndicator();
    ui->showScreenObserveIndicator();
    ui->showActiveConnectionIndicator();
    ui->showActiveConnectionIndicator();
    EXPECT_TRUE(ui->isScreenObserveIndicatorVisible());
    EXPECT_TRUE(ui->isActiveConnectionIndicatorVisible());
    EXPECT_EQ(statusBar->items(), (std::map<int, int>{{20, 1}, {23, 1}}));
    EXPECT_EQ(statusBar->styleOverrides(), 32u);

    ui->hideScreenObserveIndicator();
    ui->hideScreenObserveIndicator();
    ui->hideActiveConnectionIndicator();
    ui->hideActiveConnectionIndicator();
    EXPECT_FALSE(ui->isScreenObserveIndicatorVisible());
    EXPECT_TRUE(statusBar->items().empty());
    EXPECT_EQ(statusBar->styleOverrides(), 0u);
    EXPECT_EQ(statusBar->calls(), (std::vector<std::string>{"add item 20", "add style overrides 32", "add item 23", "remove item 20",
                                                            "remove style overrides 32", "remove item 23"}));
}

}  // namespace
