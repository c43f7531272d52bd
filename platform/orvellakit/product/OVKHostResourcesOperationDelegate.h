#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/URL.h"
#include "platform/orvellakit/product/OVKResource.h"

class OVKHostResourcesOperation;

// What a hosting tells its owner, on the main thread: the resources it publishes (once, when it
// is serving), and the start and end of each download, `download` naming it for log lines.
class OVKHostResourcesOperationDelegate {
public:
    virtual ~OVKHostResourcesOperationDelegate() = default;

    virtual void didPublishResources(OVKHostResourcesOperation& operation, const std::vector<std::shared_ptr<const OVKResource>>& resources) = 0;
    virtual void downloadDidStart(OVKHostResourcesOperation& operation, const std::string& download, const URL& fileURL) = 0;
    // Without an error the whole file was sent.
    virtual void downloadDidFinish(OVKHostResourcesOperation& operation, const std::string& download, const URL& fileURL,
                                   const ErrorPtr& error) = 0;
};
