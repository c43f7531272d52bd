#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/UUID.h"
#include "platform/services/ApplicationRegistry.h"
#include "platform/services/ExtensionHostingService.h"
#include "platform/services/LMQListenerEndpoint.h"

// The daemon's side of the teacher app's extension: it looks the extension up, keeps one request
// to it running, and asks that request's vendor object for the listener endpoint through which a
// client can reach the extension. It forgets the extension when the request ends, is cancelled or
// is interrupted, and when an install or update of the teacher app begins; it keeps the profile
// service's teacher-role flag in step with the teacher app's presence.
//
// Every fetch completes exactly once: with the endpoint, with the look-up's or the connection's
// error, or with the product-domain 101 when the extension cannot be reached (no extension, no
// request identifier, no context or connection for the request, no endpoint in the answer, or the
// request ended while the fetch waited on it). At most one request is being begun at a time:
// fetches that come meanwhile wait for its identifier.
//
// Its state lives on the main thread: fetches are made there, and the extension's and the
// registry's callbacks hop there before they touch it.
class LRNInstructorExtensionProxy final : public Object, public ApplicationRegistryObserver {
public:
    static constexpr std::string_view kInstructorExtensionIdentifier = "com.quillon.orvella.mentord";
    // The product-domain code of an extension that cannot be reached.
    static constexpr std::int64_t kExtensionUnavailableErrorCode = 101;

    // Exactly one of the two is set.
    using Completion = std::function<void(std::shared_ptr<const LMQListenerEndpoint> endpoint, ErrorPtr error)>;

    // The process's proxy, made on first use; main thread.
    static std::shared_ptr<LRNInstructorExtensionProxy> sharedExtensionProxy();
    // A proxy that observes the process's application registry from now on.
    static std::shared_ptr<LRNInstructorExtensionProxy> make();
    ~LRNInstructorExtensionProxy() override;

    // Main thread. The completion runs on the main run loop, except a failed look-up's, which runs
    // before this returns; an empty completion does nothing.
    void fetchListenerEndpointWithCompletionBlock(Completion completion);
    // Cancels the running request, if any, and forgets the extension; fetches still waiting end
    // with 101. Main thread.
    void resetExtension();

    // Whether the teacher app is among the records.
    static bool proxiesContainOrvellaApp(const std::vector<ApplicationRecord>& applications);

    // The registry's calls, on its thread.
    void applicationInstallsDidStart(const std::vector<ApplicationRecord>& applications) override;
    void applicationsDidInstall(const std::vector<ApplicationRecord>& applications) override;
    void applicationsDidUninstall(const std::vector<ApplicationRecord>& applications) override;

    std::string_view className() const override { return "LRNInstructorExtensionProxy"; }

private:
    LRNInstructorExtensionProxy() = default;

    // The endpoint step for one fetch, with the request identifier at hand.
    void _fetchListenerEndpointWithCompletionBlock(Completion completion);
    // Begins the one request, unless a begin is already outstanding.
    void beginRequest();
    // The begin's answer, on the main thread; `generation` is the reset count when it was asked.
    void requestDidBegin(const std::shared_ptr<HostedExtension>& extension, std::uint64_t generation, std::optional<UUID> identifier);
    // The extension's report that a request ended, on the main thread: resets when it is the
    // running request of the current extension, else is stale and changes nothing.
    void requestDidEnd(const std::shared_ptr<HostedExtension>& extension, const UUID& identifier);
    // Sets the teacher-role flag when the teacher app is among the records.
    static void updateInstructorRoleIfConcerned(const std::vector<ApplicationRecord>& applications);
    // Ends the fetch waiting on the vendor under `ticket`, unless it has ended already.
    void finishVendorFetch(std::uint64_t ticket, std::shared_ptr<const LMQListenerEndpoint> endpoint, ErrorPtr error);

    std::shared_ptr<ApplicationRegistry> mWorkspace;
    std::shared_ptr<HostedExtension> mInstructorExtension;
    std::optional<UUID> mContextIdentifier;

    // A begin is outstanding; the fetches that wait for its identifier.
    bool mBeginningRequest = false;
    std::vector<Completion> mFetchesWaitingForRequest;
    // The fetches waiting on the vendor's answer, by ticket.
    std::map<std::uint64_t, Completion> mFetchesWaitingForVendor;
    std::uint64_t mNextTicket = 0;
    // Counts resets, so that a begin answered after one is known to belong to no one.
    std::uint64_t mGeneration = 0;
};
