#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "daemon/core/LRNTaskOperation.h"
#include "platform/foundation/Value.h"
#include "platform/services/ApplicationRegistry.h"
#include "platform/services/HomarchService.h"

class GVFInstalledApplication;

// Serves GVFFetchInstalledApplicationsRequest: a record (name and PNG icon) for each asked
// identifier that names a home-screen app or a web tile, or for every app the device lists.
// Identifiers with no name or no web tile are left out. Ends at once; no consent, no logged-in
// user needed, not exclusive.
class LRNFetchInstalledApplicationsOperation final : public LRNTaskOperation {
public:
    static constexpr std::string_view kClassName = "LRNFetchInstalledApplicationsOperation";
    // The generic web-tile app, and the prefix of one web tile's identifier.
    static constexpr std::string_view kSiteTileBundleIdentifier = "com.quillon.sitetile";
    static constexpr std::string_view kSiteTileBundleIdentifierPrefix = "com.quillon.sitetile-";

    static std::shared_ptr<LRNFetchInstalledApplicationsOperation> make(std::shared_ptr<Object> request,
                                                                        std::shared_ptr<const LRNTaskOperationContext> context,
                                                                        std::weak_ptr<LRNTaskOperationDelegate> delegate);
    // The base validation, then the class (task-layer 2, "request").
    static bool validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error);

    // PNG of a registry record's icon at a variant; none when any step gives nothing.
    static std::optional<Value::Data> iconDataForApplicationProxy(const std::shared_ptr<const ApplicationRegistryRecord>& record,
                                                                  int variant);

    std::string_view className() const override { return kClassName; }

protected:
    void runWithRequest(const std::shared_ptr<Object>& request) override;

private:
    using LRNTaskOperation::LRNTaskOperation;

    static std::shared_ptr<GVFInstalledApplication> applicationWithBundleIdentifier(const std::string& bundleIdentifier);
    static std::shared_ptr<GVFInstalledApplication> genericSiteTileApplication();
    static std::optional<WebTile> siteTileWithBundleIdentifier(std::string_view bundleIdentifier);
    static std::shared_ptr<GVFInstalledApplication> applicationWithSiteTileBundleIdentifier(const std::string& bundleIdentifier);
    static std::optional<Value::Data> iconDataForSiteTile(const WebTile& tile, int variant);
};
