#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/orvellakit/pane/OVKStudentDaemonProxyObserver.h"
#include "platform/ui/list/ListController.h"

class OVKStudentDaemonProxy;

// The pane's root screen and the library's principal class: it owns the pane's one connection to
// learnerd and lists the student's classes.
class OrvellaSettingsViewController final : public ListController, public OVKStudentDaemonProxyObserver {
public:
    static constexpr std::string_view kClassName = "OrvellaSettingsViewController";

    static std::shared_ptr<OrvellaSettingsViewController> make();
    std::string_view className() const override { return kClassName; }

    const std::shared_ptr<OVKStudentDaemonProxy>& studentProxy() const { return mStudentProxy; }

    void daemonProxyDidConnect(OVKStudentDaemonProxy& proxy) override;
    void didReceiveNotification(OVKStudentDaemonProxy& proxy, const std::string& name, const Value::Dictionary& userInfo) override;

protected:
    std::vector<std::shared_ptr<Specifier>> buildSpecifiers() override;

private:
    OrvellaSettingsViewController() = default;

    std::shared_ptr<OVKStudentDaemonProxy> mStudentProxy;
};
