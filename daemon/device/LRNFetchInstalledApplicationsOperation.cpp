#include "daemon/device/LRNFetchInstalledApplicationsOperation.h"

#include <string>
#include <utility>
#include <vector>

#include "daemon/core/LRNDevice.h"
#include "daemon/core/LRNRequestDispatchTable.h"
#include "daemon/device/LRNHomarchServices.h"
#include "platform/orvellakit/management/GVFInstalledApplicationRequests.h"
#include "platform/orvellakit/product/OVKStrings.h"
#include "platform/services/IconRenderingService.h"

namespace {

const LRNRequestDispatchRegistration<LRNFetchInstalledApplicationsOperation, GVFFetchInstalledApplicationsRequest> registration;

std::shared_ptr<const ApplicationRegistryRecord> registryRecord(std::string_view bundleIdentifier)
{
    std::shared_ptr<ApplicationRegistry> registry = ApplicationRegistry::sharedRegistry();
    return registry ? registry->recordForBundleIdentifier(bundleIdentifier) : nullptr;
}

std::vector<std::string> installedApplicationIdentifiers()
{
    std::vector<std::string> identifiers;
    std::optional<Value> listed = LRNDevice::currentDevice()->valueForPropertyKey(OVKDevice::kInstalledApplicationsKey);
    if (const Value::Array* array = listed ? listed->array() : nullptr)
        for (const Value& identifier : *array)
            if (const std::string* text = identifier.string()) identifiers.push_back(*text);
    return identifiers;
}

}  // namespace

std::shared_ptr<LRNFetchInstalledApplicationsOperation> LRNFetchInstalledApplicationsOperation::make(
    std::shared_ptr<Object> request, std::shared_ptr<const LRNTaskOperationContext> context,
    std::weak_ptr<LRNTaskOperationDelegate> delegate)
{
    return std::shared_ptr<LRNFetchInstalledApplicationsOperation>(
        new LRNFetchInstalledApplicationsOperation(std::move(request), std::move(context), std::move(delegate)));
}

bool LRNFetchInstalledApplicationsOperation::validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error)
{
    return validateRequestClass<GVFFetchInstalledApplicationsRequest>(request, RequestFamily::DeviceManagement, error);
}

void LRNFetchInstalledApplicationsOperation::runWithRequest(const std::shared_ptr<Object>& request)
{
    const auto& asked = std::static_pointer_cast<const GVFFetchInstalledApplicationsRequest>(request)->bundleIdentifiers;
    const std::vector<std::string> identifiers = asked ? *asked : installedApplicationIdentifiers();
    GVFFetchInstalledApplicationsResultObject::ApplicationsByIdentifier applications;
    for (const std::string& identifier : identifiers) {
        std::shared_ptr<GVFInstalledApplication> application = applicationWithBundleIdentifier(identifier);
        if (application && !application->bundleIdentifier.empty()) applications[application->bundleIdentifier] = std::move(application);
    }
    endOperationWithResultObject(
        Value(std::shared_ptr<const Object>(std::make_shared<GVFFetchInstalledApplicationsResultObject>(std::move(applications)))));
}

std::shared_ptr<GVFInstalledApplication> LRNFetchInstalledApplicationsOperation::applicationWithBundleIdentifier(const std::string& bundleIdentifier)
{
    if (bundleIdentifier == kSiteTileBundleIdentifier) return genericSiteTileApplication();
    if (bundleIdentifier.starts_with(kSiteTileBundleIdentifierPrefix)) return applicationWithSiteTileBundleIdentifier(bundleIdentifier);
    std::optional<std::string> name = LRNHomarchServices::localizedApplicationNameForDisplayIdentifier(bundleIdentifier);
    if (!name) return nullptr;
    return std::make_shared<GVFInstalledApplication>(bundleIdentifier, std::move(*name),
                                                     LRNHomarchServices::iconImagePNGDataForDisplayIdentifier(bundleIdentifier));
}

std::shared_ptr<GVFInstalledApplication> LRNFetchInstalledApplicationsOperation::genericSiteTileApplication()
{
    return std::make_shared<GVFInstalledApplication>(
        std::string(kSiteTileBundleIdentifier), OVKLocalizedString("Site Tile"),
        iconDataForApplicationProxy(registryRecord(kSiteTileBundleIdentifier), IconRenderingService::kVariantHomeScreen));
}

std::optional<WebTile> LRNFetchInstalledApplicationsOperation::siteTileWithBundleIdentifier(std::string_view bundleIdentifier)
{
    std::shared_ptr<HomarchService> homeScreen = HomarchService::sharedService();
    if (!homeScreen) return std::nullopt;
    for (WebTile& tile : homeScreen->webTiles())
        if (tile.identifier == bundleIdentifier) return std::move(tile);
    return std::nullopt;
}

std::shared_ptr<GVFInstalledApplication> LRNFetchInstalledApplicationsOperation::applicationWithSiteTileBundleIdentifier(
    const std::string& bundleIdentifier)
{
    std::optional<WebTile> tile = siteTileWithBundleIdentifier(bundleIdentifier);
    if (!tile) return nullptr;
    std::optional<Value::Data> icon = tile->iconImage
                                          ? iconDataForSiteTile(*tile, IconRenderingService::kVariantHomeScreen)
                                          : iconDataForApplicationProxy(registryRecord(bundleIdentifier), IconRenderingService::kVariantHomeScreen);
    return std::make_shared<GVFInstalledApplication>(bundleIdentifier, tile->title, std::move(icon));
}

std::optional<Value::Data> LRNFetchInstalledApplicationsOperation::iconDataForApplicationProxy(
    const std::shared_ptr<const ApplicationRegistryRecord>& record, int variant)
{
    if (!record) return std::nullopt;
    std::optional<IconBitmap> bitmap = record->iconBitmapForVariant(variant);
    if (!bitmap) return std::nullopt;
    std::optional<IconBitmap> image = IconRenderingService::imageFromBitmap(*bitmap);
    if (!image) return std::nullopt;
    return IconRenderingService::pngData(*image);
}

std::optional<Value::Data> LRNFetchInstalledApplicationsOperation::iconDataForSiteTile(const WebTile& tile, int variant)
{
    if (!tile.iconImage) return std::nullopt;
    std::optional<IconBitmap> icon =
        IconRenderingService::iconForImage(*tile.iconImage, variant, IconRenderingService::kOptionHomeScreenMask);
    if (!icon) return std::nullopt;
    return IconRenderingService::pngData(*icon);
}
