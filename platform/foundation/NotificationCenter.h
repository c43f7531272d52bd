#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/Notification.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

// In-process notifications. post() delivers synchronously on the posting thread, before it
// returns, to the matching observers in registration order, without holding the center's lock,
// so handlers may post, add and remove observers. Each delivery works on the observers registered
// when it began: an observer added meanwhile waits for the next post, and one removed meanwhile
// is not called afterwards. Safe from any thread; a removal from another thread may cross a call
// already under way there.
class NotificationCenter final : public Object {
public:
    // Names one registration; the empty token names none.
    class ObserverToken {
    public:
        ObserverToken() = default;
        explicit operator bool() const { return mIdentifier != 0; }
        friend bool operator==(const ObserverToken&, const ObserverToken&) = default;

    private:
        friend class NotificationCenter;
        explicit ObserverToken(std::uint64_t identifier) : mIdentifier(identifier) {}
        std::uint64_t mIdentifier = 0;
    };

    using Handler = std::function<void(const Notification&)>;

    NotificationCenter() = default;
    // The process-wide center.
    static std::shared_ptr<NotificationCenter> defaultCenter();

    // Observes `name` (every name when empty) posted by `objectFilter` (by identity; any sender
    // when nullptr). The filter is held weakly: once it is gone the observer gets nothing. The
    // handler is kept until removeObserver, so it must hold its own target weakly.
    [[nodiscard]] ObserverToken addObserver(std::string name, std::shared_ptr<const Object> objectFilter, Handler handler);
    // Removing an empty, unknown or already removed token does nothing.
    void removeObserver(const ObserverToken& token);

    void post(std::string name, std::shared_ptr<Object> object = nullptr, Value::Dictionary userInfo = {});

    std::string_view className() const override { return "NotificationCenter"; }

private:
    struct Registration;

    mutable std::mutex mMutex;
    std::vector<std::shared_ptr<Registration>> mRegistrations;
};
