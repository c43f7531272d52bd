#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"
#include "platform/orvellakit/product/OVKClassSessionBrowserDelegate.h"
#include "platform/orvellakit/product/OVKInvitationSessionBrowserDelegate.h"

// Finds teachers' class sessions and invitation sessions on the local network and hands over a
// transport for each session it connects. This version does not browse: it never reports a
// session, isBrowsing() stays false and its state dictionaries are empty. Both delegates are held
// weakly. Main thread only.
class OVKClassSessionBrowser final : public Object {
public:
    static std::shared_ptr<OVKClassSessionBrowser> make();

    std::shared_ptr<OVKClassSessionBrowserDelegate> delegate() const { return mDelegate.lock(); }
    void setDelegate(std::weak_ptr<OVKClassSessionBrowserDelegate> delegate) { mDelegate = std::move(delegate); }
    std::shared_ptr<OVKInvitationSessionBrowserDelegate> invitationSessionDelegate() const
    {
        return mInvitationSessionDelegate.lock();
    }
    void setInvitationSessionDelegate(std::weak_ptr<OVKInvitationSessionBrowserDelegate> delegate)
    {
        mInvitationSessionDelegate = std::move(delegate);
    }

    bool isBrowsing() const { return false; }

    // What the daemon's state dump shows of the browser while it browses: its own state, and one
    // dictionary per class session keyed by the session identifier's string form.
    Value::Dictionary browserStateDictionary() const { return {}; }
    Value::Dictionary stateDictionariesByClassSessionIdentifierString() const { return {}; }

    std::string_view className() const override { return "OVKClassSessionBrowser"; }

private:
    OVKClassSessionBrowser() = default;

    std::weak_ptr<OVKClassSessionBrowserDelegate> mDelegate;
    std::weak_ptr<OVKInvitationSessionBrowserDelegate> mInvitationSessionDelegate;
};
