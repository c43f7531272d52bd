#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "platform/foundation/Value.h"

class RLYOperation;

// The app lock's client restrictions lifted while something looks at the device as it would be
// without them (an application's restricted flag, the application that handles a link): the app
// lock ends anyway once the operation that looks takes the device over. When the app lock has no
// restrictions, nothing is lifted or applied. Main thread only.
class LRNAppLockSuspension final {
public:
    // Nothing lifted.
    LRNAppLockSuspension() = default;
    LRNAppLockSuspension(LRNAppLockSuspension&& other) noexcept;
    LRNAppLockSuspension& operator=(LRNAppLockSuspension&& other) noexcept;
    LRNAppLockSuspension(const LRNAppLockSuspension&) = delete;
    LRNAppLockSuspension& operator=(const LRNAppLockSuspension&) = delete;

    // Lifts the restrictions, and remembers the exclusive operation that holds the device now.
    static LRNAppLockSuspension suspend();
    // Runs `block` on the calling thread with the restrictions lifted, and puts them back
    // afterwards, also when the block throws.
    static void performBlock(const std::function<void()>& block);

    bool isSuspended() const { return mRestrictions.has_value(); }
    // Puts back what was lifted, unless the app lock changed meanwhile: a stop of the app lock, or
    // a new one, that ran while it was lifted has the last word, or the device would be locked to
    // an app that no operation holds any more. False when it left them as they are. Once only:
    // afterwards nothing is lifted.
    bool resumeUnlessChanged();

private:
    // Puts back what was lifted, whatever happened meanwhile.
    void resume();

    std::optional<Value::Dictionary> mRestrictions;
    std::weak_ptr<RLYOperation> mHolder;
    bool mHadHolder = false;
};
