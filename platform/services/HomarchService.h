#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"
#include "platform/services/IconRenderingService.h"

// A home-screen shortcut to a web site.
struct WebTile {
    // "com.quillon.sitetile-" and the tile's own part.
    std::string identifier;
    std::string title;
    std::optional<IconBitmap> iconImage;
    friend bool operator==(const WebTile&, const WebTile&) = default;
};

// The home-screen service (`Homarch`): the applications it shows, which one is in front, the
// screen's lock, and locking and waking the device. Every call is safe from any thread and
// answers synchronously.
class HomarchService : public Object {
public:
    // The launch option (value true) that asks the home screen to unlock the device when an
    // application is opened from a URL.
    static constexpr std::string_view kApplicationLaunchFromURLOptionUnlockDeviceKey =
        "HomarchApplicationLaunchFromURLOptionUnlockDeviceKey";

    // System-wide notify names the home screen posts.
    // The screen was locked or unlocked.
    static constexpr std::string_view kLockStateNotifyName = "HomarchLockStateNotification";
    // The screen went dark or came back; the name's state is non-zero while it is dark.
    static constexpr std::string_view kHasBlankedScreenNotifyName = "com.quillon.homarch.hasBlankedScreen";
    // The applications it shows changed.
    static constexpr std::string_view kDisplayIdentifiersChangedNotifyName = "com.quillon.homarch.display-identifiers.changed";
    // Another application came to the front (a notification-centre name).
    static constexpr std::string_view kFrontmostApplicationChangedNotifyName = "com.quillon.mobile.SubstantialTransition";
    // The orientation lock was set or cleared; the name's state is non-zero while it is set.
    static constexpr std::string_view kOrientationLockNotifyName = "com.quillon.basaltd.orientationlock";

    // The flag of lockDevice that the daemon's teacher lock uses.
    static constexpr int kLockDeviceFlag = 1;

    // The process's service: the simulated tablet's. nullptr only when the tablet could not be
    // loaded, which the program checks (SimulatedTablet::shared) before it starts anything.
    static std::shared_ptr<HomarchService> sharedService();

    // Empty while the home screen itself is in front.
    virtual std::optional<std::string> frontmostApplicationDisplayIdentifier() const = 0;
    // Every application the home screen shows, running or not, in its order.
    virtual std::vector<std::string> applicationDisplayIdentifiers() const = 0;
    virtual std::optional<std::string> localizedApplicationNameForDisplayIdentifier(std::string_view identifier) const = 0;
    virtual std::optional<Value::Data> iconImagePNGDataForDisplayIdentifier(std::string_view identifier) const = 0;
    // The web tiles on the home screen, in its order.
    virtual std::vector<WebTile> webTiles() const = 0;

    virtual bool isScreenLocked() const = 0;
    // Locks the screen; nothing answers.
    virtual void lockDevice(int flags) = 0;
    // Lights the screen up when it is dark.
    virtual void wakeScreen() = 0;
    // The home screen's accessibility service: sets or clears the orientation lock.
    virtual void setOrientationLocked(bool locked) = 0;

    std::string_view className() const override { return "HomarchService"; }
};
