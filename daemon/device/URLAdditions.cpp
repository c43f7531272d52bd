/*
 * Finds which applications open a link by merging two sources: the app link looked up for the URL
 * and the registry's list for the URL's override. The asynchronous calls form a chain:
 * lrn_isDeepLink asks lrn_handlingApp, which takes the front of the list lrn_handlingApps builds,
 * so order and errors are decided in one place. That list is put together on the main run loop
 * after the registry has answered. lrn_isHandlingAppInstalled stands apart and queries the
 * registry directly on the caller's thread.
 */
#include "daemon/device/URLAdditions.h"

#include <algorithm>
#include <utility>

#include "daemon/device/AppLinkAdditions.h"
#include "platform/orvellakit/product/OVKError.h"
#include "platform/services/ApplicationRegistry.h"
#include "platform/orvellakit/task/RLYQueue.h"

namespace {

// Product domain: no application handles the link.
constexpr std::int64_t kNoHandlingApplicationErrorCode = 13;

// On the main run loop, with the app link the registry answered (its error is of no use: no app
// link is no error here).
std::vector<std::string> handlingApps(const URL& url, const std::optional<AppLink>& appLink)
{
    std::vector<std::string> identifiers;
    // The app link goes in first because lrn_handlingApp returns only the front element.
    if (appLink) {
        std::string handler = lrn_handlingApp(*appLink);
        if (!handler.empty()) identifiers.push_back(std::move(handler));
    }
    const std::shared_ptr<ApplicationRegistry> registry = ApplicationRegistry::sharedRegistry();
    if (!registry) return identifiers;
    for (const auto& record : registry->applicationsAvailableForOpeningURL(registry->URLOverrideForURL(url))) {
        const std::string& identifier = record->bundleIdentifier();
        // Keeps the first occurrence: app link A with records B, A, B gives A, B. Records without
        // an identifier are dropped.
        if (!identifier.empty() && std::find(identifiers.begin(), identifiers.end(), identifier) == identifiers.end())
            identifiers.push_back(identifier);
    }
    return identifiers;
}

}  // namespace

void lrn_handlingApps(const URL& url,
                      std::function<void(std::vector<std::string> bundleIdentifiers, ErrorPtr error)> completion)
{
    auto answer = [url, completion = std::move(completion)](std::optional<AppLink> appLink, ErrorPtr) {
        // The registry answers on a thread of its own.
        rly_performBlockOnMainRunLoop([url, completion, appLink = std::move(appLink)] {
            std::vector<std::string> identifiers = handlingApps(url, appLink);
            if (identifiers.empty()) {
                completion({}, OVKErrorWithCodeAndUserInfo(kNoHandlingApplicationErrorCode,
                                                           {{std::string(kOVKURLStringErrorKey), Value(url.absoluteString())}}));
                return;
            }
            completion(std::move(identifiers), nullptr);
        });
    };
    const std::shared_ptr<ApplicationRegistry> registry = ApplicationRegistry::sharedRegistry();
    if (!registry) {
        // With no registry the same path still runs, so the caller gets error 13 through the main
        // run loop.
        answer(std::nullopt, nullptr);
        return;
    }
    registry->appLinkForURL(url, std::move(answer));
}

void lrn_handlingApp(const URL& url,
                     std::function<void(std::optional<std::string> bundleIdentifier, ErrorPtr error)> completion)
{
    lrn_handlingApps(url, [completion = std::move(completion)](std::vector<std::string> identifiers, ErrorPtr error) {
        if (error || identifiers.empty())
            completion(std::nullopt, std::move(error));
        else
            completion(std::move(identifiers.front()), nullptr);
    });
}

void lrn_isDeepLink(const URL& url, std::function<void(bool deepLink, ErrorPtr error)> completion)
{
    lrn_handlingApp(url, [completion = std::move(completion)](std::optional<std::string> identifier, ErrorPtr error) {
        if (error) {
            completion(false, std::move(error));
            return;
        }
        // Without an error the identifier is set, as lrn_handlingApp guarantees; an empty optional
        // would compare unequal and count as a deep link.
        completion(identifier != kLRNBrowserBundleIdentifier, nullptr);
    });
}

bool lrn_isHandlingAppInstalled(const URL& url)
{
    const std::shared_ptr<ApplicationRegistry> registry = ApplicationRegistry::sharedRegistry();
    if (!registry) return false;
    // App links are not consulted, so this can be false for a link that lrn_handlingApps resolves
    // through its app link alone.
    return !registry->applicationsAvailableForOpeningURL(registry->URLOverrideForURL(url)).empty();
}
