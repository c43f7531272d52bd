#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Object.h"
#include "platform/foundation/ObservableObject.h"
#include "platform/foundation/ObservableProperties.h"
#include "platform/services/DisplayLayoutService.h"
#include "platform/services/NotifyService.h"

// Which application is on the main display: the primary one and the one beside it. Both are
// observable, and observers hear only of real changes. A web shortcut is named by its own layout
// identifier, so that each shortcut has an identifier of its own.
//
// Lives from make() until released; it watches the display's layout and the home screen's
// frontmost-application changes all that time. Callbacks may come on any thread: they only hop
// to the main thread, where the properties are read and written.
class LRNOpenApplicationMonitor final : public Object, public ObservableObject {
public:
    static constexpr std::string_view kPrimaryOpenBundleIDKey = "primaryOpenBundleID";
    static constexpr std::string_view kSecondaryOpenBundleIDKey = "secondaryOpenBundleID";

    // The shared device's login screen.
    static constexpr std::string_view kLoginUIBundleIdentifier = "com.quillon.LoginUI";
    // The home screen itself.
    static constexpr std::string_view kHomarchBundleIdentifier = "com.quillon.homarch";
    // The generic host of web shortcuts, and the prefix of each shortcut's own identifier.
    static constexpr std::string_view kSiteTileBundleIdentifier = "com.quillon.sitetile";
    static constexpr std::string_view kSiteTileLayoutIdentifierPrefix = "com.quillon.sitetile-";

    // Starts watching and computes both properties once. Main thread.
    static std::shared_ptr<LRNOpenApplicationMonitor> make();
    ~LRNOpenApplicationMonitor() override;

    // Empty only before the first update.
    std::string primaryOpenBundleID() const;
    // Empty when no application is beside the primary one.
    std::optional<std::string> secondaryOpenBundleID() const;

    // Each recomputes both properties on the main thread; called elsewhere, it hops there first.
    void displayLayoutDidChange(const DisplayLayout& layout);
    void frontmostApplicationDidChange();
    // Main thread.
    void updateApps();

    const ObservableProperties& observableProperties() const override { return mProperties; }
    std::string_view className() const override { return "LRNOpenApplicationMonitor"; }

private:
    LRNOpenApplicationMonitor();
    void setUp();

    // Stores each value only when it differs from the current one.
    void updateProperties(std::string primaryBundleID, std::optional<std::string> secondaryBundleID);
    // The layout's first element of the primary or the side role, in the layout's order.
    static const DisplayLayoutElement* primaryLayoutElement(const DisplayLayout& layout);
    static const DisplayLayoutElement* secondaryLayoutElement(const DisplayLayout& layout);
    static std::optional<std::string> bundleIdentifierFromLayoutElement(const DisplayLayoutElement* element);
    std::string calculatePrimaryBundleID(const DisplayLayout& layout) const;

    std::shared_ptr<DisplayLayoutMonitor> mLayoutMonitor;
    std::shared_ptr<NotifyService> mNotifyService;
    NotifyService::ObserverToken mFrontmostApplicationObserver = NotifyService::kNoObserver;
    // The side element of the last layout was an application beside the primary one.
    bool mIsSundrelAppInSplitView = false;
    ObservableProperties mProperties;
};
