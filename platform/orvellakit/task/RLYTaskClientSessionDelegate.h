#pragma once

#include <string>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

class RLYTaskClientSession;

// What a client session tells its owner, on the main thread.
class RLYTaskClientSessionDelegate {
public:
    virtual ~RLYTaskClientSessionDelegate() = default;

    // The server answered the handshake: its user info is readable from here on.
    virtual void clientSessionDidConnect(RLYTaskClientSession& session) = 0;
    // A notification the server posted to the session.
    virtual void didReceiveNotification(RLYTaskClientSession& session, const std::string& name, const Value::Dictionary& userInfo) = 0;
    // The connection was lost; connect() again resumes the session.
    virtual void didInterruptWithError(RLYTaskClientSession& session, const ErrorPtr& error) = 0;
    // The server refused or ended the session, for `error` (nullptr when it gave none).
    virtual void didInvalidateWithError(RLYTaskClientSession& session, const ErrorPtr& error) = 0;
};
