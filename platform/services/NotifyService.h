#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Executor.h"
#include "platform/foundation/Object.h"

// System-wide notify names: a name is posted by one process and heard by every process that
// registered for it; each name also carries a 64-bit state value that its poster sets (0 until
// set). On top of the names sits the system-wide notification centre, whose observers are called
// on a thread of the service's choosing, either once per post or coalesced.
//
// Names are scoped to the daemon's root: processes of one root never hear posts made under
// another. Every call is safe from any thread.
class NotifyService : public Object {
public:
    // The token of a registration that failed; cancelling it does nothing.
    static constexpr int kInvalidToken = -1;

    enum class Delivery {
        Immediate,  // one callback per post
        Coalesced,  // posts that come while a callback is still pending fold into it
    };
    // Names one observer of the notification centre; kNoObserver names none.
    using ObserverToken = std::uint64_t;
    static constexpr ObserverToken kNoObserver = 0;

    // The process's service: the one of the daemon's root. nullptr only when the tablet could not
    // be loaded, which the program checks (SimulatedTablet::shared) before it starts anything.
    static std::shared_ptr<NotifyService> sharedService();

    // Fire and forget.
    virtual void post(std::string_view name) = 0;

    // Calls `handler` with the registration's token through `executor` after every later post of
    // `name`, until the token is cancelled. Answers the token, or kInvalidToken when the
    // registration failed. `executor` must outlive the registration.
    virtual int registerDispatch(std::string name, Executor& executor, std::function<void(int token)> handler) = 0;
    // A cancelled, failed or unknown token: nothing. No handler of the token starts afterwards.
    virtual void cancel(int token) = 0;

    // The state of the token's name; empty for an unknown or cancelled token, or when the state
    // cannot be read.
    virtual std::optional<std::uint64_t> state(int token) const = 0;
    // Sets the state of the token's name without posting it; false for an unknown token.
    virtual bool setState(int token, std::uint64_t state) = 0;

    // The notification centre. `callback` gets the name posted.
    [[nodiscard]] virtual ObserverToken addObserver(std::string name, Delivery delivery,
                                                    std::function<void(const std::string& name)> callback) = 0;
    // An unknown or removed token: nothing. No callback of the observer starts afterwards.
    virtual void removeObserver(ObserverToken token) = 0;

    std::string_view className() const override { return "NotifyService"; }
};
