#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "daemon/core/LRNTaskOperation.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Value.h"

class GVFSetProjexaRouteRequest;

// Serves GVFSetProjexaRouteRequest: makes the tablet stream to the media route the teacher names,
// after the student's consent for screen observation, or returns it to the device's own output
// (no route named, no prompt). It browses the routes, picks the requested one with the request's
// password and option, and ends once the picked audio route is the requested one, or with an
// error when the route reports a failing status. It has no time-out of its own.
//
// Once it browses it observes three notifications that may come on any thread; each hops to the
// main thread, where all of its state lives, before it reads anything. finishWithError() is then
// its one way out: it removes the observers and, when no other set-route operation still browses,
// turns the service's route-change notifications and discovery off again.
class LRNSetProjexaRouteOperation final : public LRNTaskOperation {
public:
    static constexpr std::string_view kClassName = "LRNSetProjexaRouteOperation";

    // A route reports that picking it failed, for a request with a password and without one, and
    // that it is busy.
    static constexpr std::int64_t kPickFailedWithPasswordErrorCode = 105;
    static constexpr std::int64_t kPickFailedErrorCode = 104;
    static constexpr std::int64_t kRouteBusyErrorCode = 112;

    static std::shared_ptr<LRNSetProjexaRouteOperation> make(std::shared_ptr<Object> request,
                                                             std::shared_ptr<const LRNTaskOperationContext> context,
                                                             std::weak_ptr<LRNTaskOperationDelegate> delegate);
    // The base validation, then the class (task-layer 2, "request").
    static bool validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error);

    bool requireLoggedInUser() const override { return true; }

    // With a route named: the description's unique identifier is it. Without: the description's
    // route type is the service's default one. No description is never the requested route.
    bool isRequestedRouteEqualToRoute(const std::optional<Value::Dictionary>& route) const;
    // The route audio goes to now, as the audio system controller names it.
    static std::optional<Value::Dictionary> currentRoute();

    std::string_view className() const override { return kClassName; }

protected:
    void runWithRequest(const std::shared_ptr<Object>& request) override;
    void askOperationDidFinish(const std::shared_ptr<LRNTaskOperation>& askOperation) override;
    // After a cancel, unless a consent prompt is still in flight (its end answers the cancel): the
    // re-check that ends a browsing operation.
    void cancelIfNeeded() override;

private:
    using LRNTaskOperation::LRNTaskOperation;

    const GVFSetProjexaRouteRequest& routeRequest() const;
    void performRequest();
    void finishWithError(ErrorPtr error);

    // The observers; each first hops to the main thread.
    void pickableRoutesDidChange();
    void routeStatusDidChange(const Value::Dictionary& userInfo);
    void projexaActiveAudioRouteDidChange();
    void scanPickableRoutesForDesiredRoute();
    void routeStatusOfRequestedRouteDidChange(std::int64_t status);

    // Main thread only. Empty until the operation browses, and again once it has ended.
    std::vector<NotificationCenter::ObserverToken> mObservers;
};
