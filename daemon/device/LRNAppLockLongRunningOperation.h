#pragma once

#include <functional>
#include <optional>

#include "platform/foundation/Value.h"

// The teacher's lock of the device to one app, held as the restrictions of the app-lock client of
// the profile service. For now only its class-level part: lifting those restrictions, which the
// daemon does at start-up in case an earlier run left the device locked to an app.
class LRNAppLockLongRunningOperation final {
public:
    LRNAppLockLongRunningOperation() = delete;

    // removeTetherlockProfileWithCompletion() with no completion.
    static void removeCurrentAppLock();
    // Lifts the app-lock client's restrictions on the shared profile connection, tells the system
    // that the profiles changed, then calls `completion` (when given) on the calling thread.
    static void removeTetherlockProfileWithCompletion(const std::function<void()>& completion);

    // The app-lock client's restriction dictionary on the shared profile connection; none when it
    // has none or an empty one.
    static std::optional<Value::Dictionary> appLockClientRestrictions();
    // When the app-lock client has restrictions, lifts them (no dictionary in their place) and
    // answers them, so that applyAppLockClientRestrictions() can put them back; else answers none.
    static std::optional<Value::Dictionary> liftAppLockClientRestrictions();
    // Applies `restrictions` as the app-lock client's, without apps or texts.
    static void applyAppLockClientRestrictions(const std::optional<Value::Dictionary>& restrictions);
};
