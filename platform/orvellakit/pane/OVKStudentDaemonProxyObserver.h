#pragma once

#include <string>

#include "platform/foundation/Value.h"

class OVKStudentDaemonProxy;

// What the daemon proxy tells its observers, on the main thread.
class OVKStudentDaemonProxyObserver {
public:
    virtual ~OVKStudentDaemonProxyObserver() = default;
    // A session with the daemon is up: the first one, and each one after the daemon came back.
    virtual void daemonProxyDidConnect(OVKStudentDaemonProxy& proxy) = 0;
    // A notification the daemon posted to the session.
    virtual void didReceiveNotification(OVKStudentDaemonProxy& proxy, const std::string& name, const Value::Dictionary& userInfo) = 0;
    // The session went; the proxy tries again by itself.
    virtual void daemonProxyDidDisconnect(OVKStudentDaemonProxy&) {}
};
