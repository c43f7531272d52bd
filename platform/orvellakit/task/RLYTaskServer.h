#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"
#include "platform/orvellakit/task/RLYTaskServerDelegate.h"

class RLYTaskSession;

// The serving end of task sessions: one RLYTaskSession per client, which it keeps until the
// session is invalidated, and a weakly held delegate that answers an operation for each request
// and hears of connects, disconnects, interruptions and invalidations. Main thread only.
class RLYTaskServer : public Object {
public:
    static std::shared_ptr<RLYTaskServer> make();

    std::string_view className() const override { return "RLYTaskServer"; }

    std::shared_ptr<RLYTaskServerDelegate> delegate() const { return mDelegate.lock(); }
    void setDelegate(std::weak_ptr<RLYTaskServerDelegate> delegate) { mDelegate = std::move(delegate); }

    // Every session that is not invalidated, whatever its state, in the order they came.
    std::vector<std::shared_ptr<RLYTaskSession>> clientSessions() const { return mSessions; }
    std::vector<std::shared_ptr<RLYTaskSession>> connectedClientSessions() const;

    // What the server tells its clients about itself; empty when cleared.
    const std::optional<Value::Dictionary>& userInfo() const { return mUserInfo; }
    void setUserInfo(std::optional<Value::Dictionary> userInfo) { mUserInfo = std::move(userInfo); }

    // Posts to each connected session.
    void postNotificationToAllSessions(const std::string& name, const Value::Dictionary& userInfo);

    // Invalidates every session; the server takes no session after this.
    void invalidate();
    bool isInvalidated() const { return mInvalidated; }

private:
    friend class RLYTaskSession;

    RLYTaskServer() = default;
    // False when the server is invalidated and takes no session.
    bool addSession(std::shared_ptr<RLYTaskSession> session);
    void removeSession(const RLYTaskSession& session);

    std::weak_ptr<RLYTaskServerDelegate> mDelegate;
    std::vector<std::shared_ptr<RLYTaskSession>> mSessions;
    std::optional<Value::Dictionary> mUserInfo;
    bool mInvalidated = false;
};
