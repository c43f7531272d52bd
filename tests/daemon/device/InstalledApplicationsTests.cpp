#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "daemon/core/CoreTestEnvironment.h"
#include "daemon/core/LRNDevice.h"
#include "daemon/core/LRNTaskOperationContext.h"
#include "daemon/core/LRNTaskOperationDelegate.h"
#include "daemon/device/LRNFetchApplicationsOperation.h"
#include "daemon/device/LRNFetchInstalledApplicationsOperation.h"
#include "platform/orvellakit/management/GVFInstalledApplicationRequests.h"
#include "platform/orvellakit/product/OVKApplicationRequests.h"
#include "platform/orvellakit/product/OVKDaemonRequests.h"
#include "platform/orvellakit/product/OVKError.h"
#include "platform/orvellakit/task/RLYError.h"
#include "platform/orvellakit/task/RLYOperationQueue.h"
#include "platform/services/IconRenderingService.h"
#include "platform/services/PNGCodec.h"
#include "support/RequestValidationCases.h"

namespace {

constexpr const char* kNotes = "com.quillon.notes";
constexpr const char* kCalendar = "com.quillon.almanix";
constexpr const char* kNameless = "com.quillon.nameless";
constexpr const char* kSchoolTile = "com.quillon.sitetile-school";
constexpr const char* kLibraryTile = "com.quillon.sitetile-library";

IconBitmap bitmap(std::uint32_t side, std::uint8_t shade)
{
    IconBitmap image{side, side, Value::Data(static_cast<std::size_t>(side) * side * 4, shade)};
    return image;
}

// The width and height a PNG decodes to; none when it is not one.
std::optional<std::pair<std::uint32_t, std::uint32_t>> pngSize(const std::optional<Value::Data>& data)
{
    if (!data) return std::nullopt;
    std::optional<RGBAPixels> pixels = PNGCodec::decode(*data, 4096);
    if (!pixels) return std::nullopt;
    return std::pair{pixels->width, pixels->height};
}

// Runs children on a queue of the test.
class QueueDelegate final : public LRNTaskOperationDelegate {
public:
    void needsToEnqueueOperation(LRNTaskOperation&, const std::shared_ptr<RLYOperation>& operation) override { queue->addOperation(operation); }
    std::shared_ptr<RLYOperationQueue> queue = RLYOperationQueue::make("children");
};

// A home screen with two apps and one without a name, two web tiles (one with its own icon), and
// a registry that holds icon bitmaps of both sizes for the installed apps.
class InstalledApplicationsTest : public CoreTest {
protected:
    InstalledApplicationsTest()
    {
        auto tablet = SimulatedTablet::shared();
        tablet->homarchService()->setApplications({{kNotes, "Notes", Value::Data{1, 2, 3}},
                                                   {kCalendar, "Calendar", Value::Data{4}},
                                                   {kNameless, std::nullopt, Value::Data{5}}});
        tablet->homarchService()->setWebTiles({{kSchoolTile, "School", bitmap(16, 0x40)}, {kLibraryTile, "Library", std::nullopt}});
        auto registry = tablet->applicationRegistry();
        registry->finishInstallingApplications({kNotes, kCalendar});
        for (const char* identifier : {kNotes, kCalendar}) {
            registry->setIconBitmap(identifier, IconRenderingService::kVariantHomeScreen, bitmap(120, 0x80));
            registry->setIconBitmap(identifier, IconRenderingService::kVariantBadge, bitmap(58, 0x90));
        }
        registry->setIconBitmap("com.quillon.sitetile", IconRenderingService::kVariantHomeScreen, bitmap(120, 0xA0));
        registry->setIconBitmap(kLibraryTile, IconRenderingService::kVariantHomeScreen, bitmap(100, 0xB0));
        // As while a session is connected: the device model follows the home screen.
        LRNDevice::currentDevice()->startObservingChanges();
        runMainLoop();
    }

    template <class Operation>
    std::shared_ptr<Operation> run(std::shared_ptr<Object> request)
    {
        EXPECT_TRUE(Operation::validateRequest(request, nullptr));
        auto operation = Operation::make(std::move(request), LRNTaskOperationContext::make(), delegate);
        queue->addOperation(operation);
        runMainLoop();
        EXPECT_TRUE(operation->isFinished());
        return operation;
    }

    GVFFetchInstalledApplicationsResultObject::ApplicationsByIdentifier installed(std::optional<std::vector<std::string>> identifiers)
    {
        auto request = std::make_shared<GVFFetchInstalledApplicationsRequest>();
        request->bundleIdentifiers = std::move(identifiers);
        auto operation = run<LRNFetchInstalledApplicationsOperation>(request);
        EXPECT_FALSE(operation->error());
        auto result = std::dynamic_pointer_cast<const GVFFetchInstalledApplicationsResultObject>(operation->resultObject().object());
        EXPECT_TRUE(result);
        return result ? result->applicationsByIdentifier : GVFFetchInstalledApplicationsResultObject::ApplicationsByIdentifier{};
    }

    std::shared_ptr<QueueDelegate> delegate = std::make_shared<QueueDelegate>();
    std::shared_ptr<RLYOperationQueue> queue = RLYOperationQueue::make("test");
};

std::vector<std::string> keysOf(const GVFFetchInstalledApplicationsResultObject::ApplicationsByIdentifier& applications)
{
    std::vector<std::string> keys;
    for (const auto& [key, application] : applications) keys.push_back(key);
    return keys;
}

}  // namespace

TEST_F(InstalledApplicationsTest, EachKindOfIdentifierGivesItsRecordOrNone)
{
    struct Case {
        const char* name;
        std::optional<std::vector<std::string>> identifiers;
        std::vector<std::string> keys;
    };
    const Case cases[] = {
        {"every app the device lists", std::nullopt, {kCalendar, kNotes}},
        {"none asked", std::vector<std::string>{}, {}},
        {"one asked twice", std::vector<std::string>{kNotes, kNotes}, {kNotes}},
        {"the generic web tile", std::vector<std::string>{"com.quillon.sitetile"}, {"com.quillon.sitetile"}},
        {"web tiles, one that does not exist", std::vector<std::string>{kSchoolTile, "com.quillon.sitetile-gone", kLibraryTile},
         {kLibraryTile, kSchoolTile}},
        {"an app without a name", std::vector<std::string>{kNameless}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(keysOf(installed(c.identifiers)), c.keys);
    }

    auto records = installed(std::vector<std::string>{kNotes, "com.quillon.sitetile", kSchoolTile});
    EXPECT_EQ(records.at(kNotes)->name, "Notes");
    EXPECT_EQ(records.at("com.quillon.sitetile")->name, "Site Tile");
    EXPECT_EQ(records.at(kSchoolTile)->name, "School");
    const GVFInstalledApplication& notes = *records.at(kNotes);
    EXPECT_EQ(notes.applicationType, 0);
    EXPECT_TRUE(notes.isInstalled);
    EXPECT_FALSE(notes.isPlaceholder || notes.isAppUpdate || notes.isBetaApp || notes.isRemoveable || notes.fileSharingEnabled);
    EXPECT_FALSE(notes.veskID || notes.externalVersionNumber || notes.betaExternalVersionIdentifier || notes.progress);
}

TEST_F(InstalledApplicationsTest, IconsComeFromTheHomeScreenTheTileOrTheRegistry)
{
    auto records = installed(std::vector<std::string>{kNotes, "com.quillon.sitetile", kSchoolTile, kLibraryTile});
    // The home screen's PNG as it gave it.
    EXPECT_EQ(records.at(kNotes)->iconData, (Value::Data{1, 2, 3}));
    // The tile's own image rendered at the home screen's size; a tile without one, and the generic
    // tile, get the registry's bitmap as it is.
    EXPECT_EQ(pngSize(records.at(kSchoolTile)->iconData), (std::pair<std::uint32_t, std::uint32_t>{120, 120}));
    EXPECT_EQ(pngSize(records.at(kLibraryTile)->iconData), (std::pair<std::uint32_t, std::uint32_t>{100, 100}));
    EXPECT_EQ(pngSize(records.at("com.quillon.sitetile")->iconData), (std::pair<std::uint32_t, std::uint32_t>{120, 120}));
}

TEST_F(InstalledApplicationsTest, ApplicationsGetTheRegistrysIconsInBothSizes)
{
    auto request = std::make_shared<OVKFetchApplicationsRequest>();
    request->bundleIdentifiers = std::vector<std::string>{kNotes, kCalendar, kSchoolTile, kNameless};
    auto operation = run<LRNFetchApplicationsOperation>(request);
    ASSERT_FALSE(operation->error());
    auto result = std::dynamic_pointer_cast<const OVKFetchApplicationsResultObject>(operation->resultObject().object());
    ASSERT_TRUE(result);
    ASSERT_EQ(result->applicationsByIdentifier.size(), 3u);
    const OVKApplication& notes = *result->applicationsByIdentifier.at(kNotes);
    EXPECT_EQ(notes.name, "Notes");
    EXPECT_EQ(pngSize(notes.iconData), (std::pair<std::uint32_t, std::uint32_t>{120, 120}));
    EXPECT_EQ(pngSize(notes.badgeIconData), (std::pair<std::uint32_t, std::uint32_t>{58, 58}));
    // The calendar keeps the home screen's icon and still gets a badge.
    const OVKApplication& calendar = *result->applicationsByIdentifier.at(kCalendar);
    EXPECT_EQ(calendar.iconData, (Value::Data{4}));
    EXPECT_EQ(pngSize(calendar.badgeIconData), (std::pair<std::uint32_t, std::uint32_t>{58, 58}));
    // A web tile keeps its own icon and has no badge.
    const OVKApplication& tile = *result->applicationsByIdentifier.at(kSchoolTile);
    EXPECT_EQ(pngSize(tile.iconData), (std::pair<std::uint32_t, std::uint32_t>{120, 120}));
    EXPECT_FALSE(tile.badgeIconData);
}

TEST_F(InstalledApplicationsTest, TheInnerOperationsFailureIsTheAnswerAndEachClassIsChecked)
{
    // With no one to run it, the inner operation is cancelled and ends with 404.
    auto orphan = LRNFetchApplicationsOperation::make(std::make_shared<OVKFetchApplicationsRequest>(), LRNTaskOperationContext::make(), {});
    queue->addOperation(orphan);
    runMainLoop();
    ASSERT_TRUE(orphan->isFinished());
    EXPECT_TRUE(orphan->error()->is(RLYErrorDomain, kRLYCancelledErrorCode));

    const RequestValidationCase cases[] = {
        {"installed applications", &LRNFetchInstalledApplicationsOperation::validateRequest, std::make_shared<OVKEmptyRequest>(), "request",
         RLYErrorDomain},
        {"applications", &LRNFetchApplicationsOperation::validateRequest, std::make_shared<OVKEmptyRequest>(), "request", OVKErrorDomain}};
    expectRequestValidation(cases);
}
