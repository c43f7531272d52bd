#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/foundation/Notification.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Timer.h"
#include "platform/orvellakit/product/OVKDevice.h"
#include "platform/services/DisplayLayoutService.h"
#include "platform/services/HomarchService.h"
#include "platform/services/MediaService.h"
#include "platform/services/NotifyService.h"

class LRNOpenApplicationMonitor;

// The daemon's live picture of this tablet. Identity, system and login state are read once at
// creation; everything else is kept current from the device's services while at least one caller
// observes (startObservingChanges, counted), and keeps its last value while nobody does.
//
// Every property is written on the main thread: callbacks that come on another thread hop there
// first, so observers of the properties are told on the main thread.
class LRNDevice final : public OVKDevice, public MediaVolumeControllerDelegate, public MediaRoutingControllerDelegate {
public:
    static constexpr std::int64_t kLoginStateUserLoggedIn = 0;
    static constexpr std::int64_t kLoginStateLoginScreen = 3;

    static constexpr std::int64_t kLockStateUnlocked = 1;
    static constexpr std::int64_t kLockStateScreenLocked = 2;
    static constexpr std::int64_t kLockStateLockedByInstructor = 3;

    // Where the open-application properties come from while observation is on.
    static constexpr std::string_view kOpenApplicationMonitorKey = "openApplicationMonitor";

    // System-wide notify names whose states are the device's orientation and whether the
    // orientation is locked (non-zero).
    static constexpr std::string_view kDeviceOrientationNotifyName = "com.quillon.basaltd.orientation";
    static constexpr std::string_view kOrientationLockNotifyName = HomarchService::kOrientationLockNotifyName;

    // How long a route browse lasts after the last call.
    static constexpr double kProjexaBrowseDuration = 3.0;

    // The process's device, made on first use and kept for the life of the process.
    static std::shared_ptr<LRNDevice> currentDevice();
    // A device of that identifier, its fixed properties read from the services now.
    static std::shared_ptr<LRNDevice> makeWithIdentifier(std::string identifier);
    ~LRNDevice() override;

    // Counted: the first start begins observing the device, the stop that matches it ends that;
    // a stop with no start left does nothing. Called off the main thread, each is posted there.
    void startObservingChanges();
    void stopObservingChanges();

    // Starts a browse of the routes nearby, or extends the running one, to kProjexaBrowseDuration
    // from now; availableProjexaRoutes holds the routes while it lasts. Called off the main
    // thread, it is posted there.
    void browseForPickableProjexaRoutes();

    // Present while observation is on.
    std::shared_ptr<const LRNOpenApplicationMonitor> openApplicationMonitor() const;

    // The free capacity of the data volume.
    std::uint64_t availableBytes() const override;

    // From the volume controller and the routing controller, on any thread.
    void volumeValueDidChange(MediaVolumeController& controller, float volume) override;
    void routingControllerAvailableRoutesDidChange(MediaRoutingController& controller) override;

    std::string_view className() const override { return "LRNDevice"; }

private:
    explicit LRNDevice(std::string identifier);
    // What creation does once the device can hand itself out.
    void setUp();

    // When not on the main thread, posts the call there (holding the device weakly) and answers
    // true: the caller returns at once.
    template <class... Arguments>
    bool performOnMainThread(void (LRNDevice::*method)(Arguments...), const std::decay_t<Arguments>&... arguments);
    // The entry of each handler of an observed source: true when the caller is to return, because
    // the call went to the main thread or because nobody observes any more (a callback that
    // crossed the last stop must not change what observers were last told).
    template <class... Arguments>
    bool deferredOrIdle(void (LRNDevice::*method)(Arguments...), const std::decay_t<Arguments>&... arguments);

    void startObservingDeviceAppLockState();
    void stopObservingDeviceAppLockState();
    // Undoes what the first start did; on destruction, without telling anyone.
    void endObservation(bool notify);
    int registerNotifyName(std::string_view name, void (LRNDevice::*handler)());
    // The state of a registration's name: empty without a registration or when it cannot be read.
    std::optional<std::uint64_t> notifyState(int token) const;

    // Kept current for the life of the device.
    void supervisedDidChange();
    // The handlers of the observed sources: each reads its source and sets its property.
    void deviceNameDidChange();
    void batteryLevelDidChange();
    void batteryStateDidChange();
    void installedApplicationsDidChange();
    void activeAudioRouteDidChange();
    void homarchLockStateDidChange();
    void lockOperationDidLock(const Notification& notification);
    void lockOperationDidUnlock();
    void updateLockState();
    void updateScreenState();
    void updateVolume();
    void deviceOrientationDidChange();
    void updateInterfaceOrientation();
    void orientationLockDidChange();
    void passcodeDidChange();
    void appWhitelistDidChange();
    void updateAvailableProjexaRoutes();
    void projexaBrowseExpirationTimerDidFire(Timer& timer);

    unsigned mObserverCount = 0;
    int mHomarchLockStateNotificationToken = NotifyService::kInvalidToken;
    int mDeviceScreenStateNotificationToken = NotifyService::kInvalidToken;
    int mDeviceOrientationNotificationToken = NotifyService::kInvalidToken;
    int mOrientationLockNotificationToken = NotifyService::kInvalidToken;
    int mPasscodeChangedNotificationToken = NotifyService::kInvalidToken;
    std::shared_ptr<MediaVolumeController> mVolumeController;
    std::shared_ptr<DisplayLayoutService> mAppSystemService;
    std::shared_ptr<InterfaceOrientationObserver> mInterfaceOrientationObserver;
    // Between the teacher's did-lock and did-unlock, whether anyone observes or not; the passcode
    // of that lock (null for none) is published as managementLockPasscode while observed.
    bool mIsDeviceLockedByInstructor = false;
    Value mManagementLockPasscode;
    std::shared_ptr<Timer> mProjexaBrowseExpirationTimer;
    std::shared_ptr<MediaRoutingController> mRoutingController;

    // The observations that observing the device holds, in the order they are made.
    std::shared_ptr<NotifyService> mNotifyService;
    NotificationCenter::ObserverToken mCloudConfigurationObserver;
    NotificationCenter::ObserverToken mBatteryLevelObserver;
    NotificationCenter::ObserverToken mBatteryStateObserver;
    NotificationCenter::ObserverToken mActiveAudioRouteObserver;
    NotificationCenter::ObserverToken mDidLockObserver;
    NotificationCenter::ObserverToken mDidUnlockObserver;
    NotificationCenter::ObserverToken mAppAllowListObserver;
    NotifyService::ObserverToken mSteadyModeObserver = NotifyService::kNoObserver;
    NotifyService::ObserverToken mDeviceNameObserver = NotifyService::kNoObserver;
    NotifyService::ObserverToken mDisplayIdentifiersObserver = NotifyService::kNoObserver;
};
