#include "daemon/device/LRNOpenApplicationMonitor.h"

#include <utility>

#include "daemon/device/LRNHomarchServices.h"
#include "platform/foundation/RunLoop.h"
#include "platform/services/HomarchService.h"
#include "platform/services/UserManager.h"

namespace {

const DisplayLayoutElement* firstElementOfRole(const DisplayLayout& layout, int layoutRole)
{
    for (const DisplayLayoutElement& element : layout.elements)
        if (element.layoutRole == layoutRole) return &element;
    return nullptr;
}

Value valueOf(std::optional<std::string> string)
{
    return string ? Value(std::move(*string)) : Value();
}

}  // namespace

std::shared_ptr<LRNOpenApplicationMonitor> LRNOpenApplicationMonitor::make()
{
    auto monitor = std::shared_ptr<LRNOpenApplicationMonitor>(new LRNOpenApplicationMonitor());
    monitor->setUp();
    return monitor;
}

LRNOpenApplicationMonitor::LRNOpenApplicationMonitor()
{
    mProperties.declare(std::string(kPrimaryOpenBundleIDKey));
    mProperties.declare(std::string(kSecondaryOpenBundleIDKey));
}

void LRNOpenApplicationMonitor::setUp()
{
    std::weak_ptr<LRNOpenApplicationMonitor> weakSelf = weakAs<LRNOpenApplicationMonitor>();
    if (auto layoutService = DisplayLayoutService::sharedService()) {
        mLayoutMonitor = layoutService->makeLayoutMonitor(DisplayLayoutService::kMainDisplay, [weakSelf](const DisplayLayout& layout) {
            RunLoop::main().execute([weakSelf, layout] {
                if (auto self = weakSelf.lock()) self->displayLayoutDidChange(layout);
            });
        });
    }
    mNotifyService = NotifyService::sharedService();
    if (mNotifyService) {
        mFrontmostApplicationObserver = mNotifyService->addObserver(
            std::string(HomarchService::kFrontmostApplicationChangedNotifyName), NotifyService::Delivery::Immediate,
            [weakSelf](const std::string&) {
                RunLoop::main().execute([weakSelf] {
                    if (auto self = weakSelf.lock()) self->frontmostApplicationDidChange();
                });
            });
    }
    updateApps();
}

LRNOpenApplicationMonitor::~LRNOpenApplicationMonitor()
{
    if (mLayoutMonitor) mLayoutMonitor->invalidate();
    if (mNotifyService) mNotifyService->removeObserver(mFrontmostApplicationObserver);
}

std::string LRNOpenApplicationMonitor::primaryOpenBundleID() const
{
    const std::string* identifier = mProperties.get(kPrimaryOpenBundleIDKey).string();
    return identifier ? *identifier : std::string();
}

std::optional<std::string> LRNOpenApplicationMonitor::secondaryOpenBundleID() const
{
    const std::string* identifier = mProperties.get(kSecondaryOpenBundleIDKey).string();
    return identifier ? std::optional<std::string>(*identifier) : std::nullopt;
}

void LRNOpenApplicationMonitor::displayLayoutDidChange(const DisplayLayout& layout)
{
    if (!RunLoop::isMainThread()) {
        RunLoop::main().execute([weakSelf = weakAs<LRNOpenApplicationMonitor>(), layout] {
            if (auto self = weakSelf.lock()) self->displayLayoutDidChange(layout);
        });
        return;
    }
    // The monitor's current layout is read afresh: a later layout may already have come.
    updateApps();
}

void LRNOpenApplicationMonitor::frontmostApplicationDidChange()
{
    if (!RunLoop::isMainThread()) {
        RunLoop::main().execute([weakSelf = weakAs<LRNOpenApplicationMonitor>()] {
            if (auto self = weakSelf.lock()) self->frontmostApplicationDidChange();
        });
        return;
    }
    updateApps();
}

void LRNOpenApplicationMonitor::updateApps()
{
    auto users = UserManager::sharedManager();
    if (users && users->currentUserIsLoginUser()) {
        updateProperties(std::string(kLoginUIBundleIdentifier), std::nullopt);
        return;
    }

    // One layout for the whole update, so that both elements come from the same picture.
    const DisplayLayout layout = mLayoutMonitor ? mLayoutMonitor->currentLayout() : DisplayLayout{};
    std::string primary = calculatePrimaryBundleID(layout);
    std::optional<std::string> secondary = secondaryOpenBundleID();

    // The lock screen hides the split view from the layout; until the screen is unlocked the pair
    // stays as it was last seen.
    auto homarch = HomarchService::sharedService();
    if (homarch && homarch->isScreenLocked() && mIsSundrelAppInSplitView) {
        updateProperties(std::move(primary), std::move(secondary));
        return;
    }

    const DisplayLayoutElement* side = secondaryLayoutElement(layout);
    std::optional<std::string> sideIdentifier = bundleIdentifierFromLayoutElement(side);
    if (side && side->level == DisplayLayoutElement::kLevelSideIsPrimary) {
        primary = std::move(*sideIdentifier);
        secondary.reset();
    } else {
        secondary = std::move(sideIdentifier);
    }
    mIsSundrelAppInSplitView = side && side->level == DisplayLayoutElement::kLevelBesidePrimary;
    updateProperties(std::move(primary), std::move(secondary));
}

void LRNOpenApplicationMonitor::updateProperties(std::string primaryBundleID, std::optional<std::string> secondaryBundleID)
{
    mProperties.setIfChanged(kPrimaryOpenBundleIDKey, Value(std::move(primaryBundleID)));
    mProperties.setIfChanged(kSecondaryOpenBundleIDKey, valueOf(std::move(secondaryBundleID)));
}

const DisplayLayoutElement* LRNOpenApplicationMonitor::primaryLayoutElement(const DisplayLayout& layout)
{
    return firstElementOfRole(layout, DisplayLayoutElement::kRolePrimary);
}

const DisplayLayoutElement* LRNOpenApplicationMonitor::secondaryLayoutElement(const DisplayLayout& layout)
{
    return firstElementOfRole(layout, DisplayLayoutElement::kRoleSide);
}

std::optional<std::string> LRNOpenApplicationMonitor::bundleIdentifierFromLayoutElement(const DisplayLayoutElement* element)
{
    if (!element) return std::nullopt;
    if (element->layoutIdentifier && element->layoutIdentifier->starts_with(kSiteTileLayoutIdentifierPrefix))
        return *element->layoutIdentifier;
    return element->bundleIdentifier;
}

std::string LRNOpenApplicationMonitor::calculatePrimaryBundleID(const DisplayLayout& layout) const
{
    if (std::optional<std::string> identifier = bundleIdentifierFromLayoutElement(primaryLayoutElement(layout)))
        return std::move(*identifier);

    std::string frontmost =
        LRNHomarchServices::frontmostApplicationDisplayIdentifier().value_or(std::string(kHomarchBundleIdentifier));
    // The home screen names only the generic host of a web shortcut; the shortcut last seen in
    // front stays the answer.
    std::string current = primaryOpenBundleID();
    if (frontmost == kSiteTileBundleIdentifier && current.starts_with(kSiteTileLayoutIdentifierPrefix)) return current;
    return frontmost;
}
