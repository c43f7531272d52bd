#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"
#include "platform/orvellakit/management/GVFControlGroupIdentifier.h"
#include "platform/orvellakit/product/OVKCourseInvitation.h"
#include "platform/orvellakit/product/OVKClassSessionBrowser.h"
#include "platform/orvellakit/product/OVKInvitationSessionBrowserDelegate.h"

// Owns the sessions of teachers who invite the student to a class. This version only takes the
// daemon's class-session browser and becomes its invitation-session delegate; the browser reports
// no invitation sessions yet, so there are none to serve. Main thread only.
class LRNInvitationSessionManager final : public Object, public OVKInvitationSessionBrowserDelegate {
public:
    static std::shared_ptr<LRNInvitationSessionManager> make();

    const std::shared_ptr<OVKClassSessionBrowser>& sessionBrowser() const { return mSessionBrowser; }
    // Keeps the browser and makes the manager its invitation-session delegate.
    void setSessionBrowser(std::shared_ptr<OVKClassSessionBrowser> sessionBrowser);

    // The base of the student identifiers of ad-hoc classes, as the daemon last gave it.
    const std::optional<std::string>& adHocBaseUserIdentifier() const { return mAdHocBaseUserIdentifier; }
    void setAdHocBaseUserIdentifier(std::optional<std::string> identifier) { mAdHocBaseUserIdentifier = std::move(identifier); }

    // The invitations of the live invitation operations, in no particular order.
    std::vector<std::shared_ptr<const OVKCourseInvitation>> courseInvitations() const;
    // Hands the student's acceptance (the code and the student's information) to the class's live
    // invitation; false, with product-domain 12 naming the class, when it has none.
    bool acceptCourseInvitationWithIdentifier(const std::shared_ptr<const GVFControlGroupIdentifier>& courseIdentifier,
                                              const std::string& pin, const Value::Dictionary& studentInformation, ErrorPtr* error);

    std::string_view className() const override { return "LRNInvitationSessionManager"; }

private:
    LRNInvitationSessionManager() = default;

    std::shared_ptr<OVKClassSessionBrowser> mSessionBrowser;
    std::optional<std::string> mAdHocBaseUserIdentifier;
};
