#include "settings/OrvellaSettingsViewController.h"

#include "platform/foundation/ClassRegistry.h"
#include "platform/orvellakit/pane/OVKStudentDaemonProxy.h"
#include "platform/orvellakit/product/OVKStrings.h"
#include "platform/ui/host/SettingsPane.h"
#include "platform/ui/list/Specifier.h"

namespace {

const bool registered =
    ClassRegistry::shared().registerClass(std::string(OrvellaSettingsViewController::kClassName), [] { return OrvellaSettingsViewController::make(); });

}  // namespace

extern "C" __attribute__((visibility("default"))) const char* SettingsPanePrincipalClassName()
{
    return OrvellaSettingsViewController::kClassName.data();
}

std::shared_ptr<OrvellaSettingsViewController> OrvellaSettingsViewController::make()
{
    auto controller = std::shared_ptr<OrvellaSettingsViewController>(new OrvellaSettingsViewController());
    controller->setTitle("Orvella");
    controller->mStudentProxy = OVKStudentDaemonProxy::make();
    controller->mStudentProxy->addObserver(controller);
    controller->mStudentProxy->connect();
    return controller;
}

void OrvellaSettingsViewController::daemonProxyDidConnect(OVKStudentDaemonProxy&) {}

void OrvellaSettingsViewController::didReceiveNotification(OVKStudentDaemonProxy&, const std::string&, const Value::Dictionary&) {}

std::vector<std::shared_ptr<Specifier>> OrvellaSettingsViewController::buildSpecifiers()
{
    auto about = Specifier::group();
    about->setFooterText(OVKLocalizedString("Orvella allows teachers to access and control your Tabrix, including opening apps, navigating to "
                                            "websites and document pages, to assist with classroom learning."));
    auto classes = Specifier::group(OVKLocalizedString("CLASSES"));
    auto none = Specifier::make(OVKLocalizedString("No Classes"), Specifier::Kind::Static);
    none->setEnabled(false);
    return {about, classes, none};
}
