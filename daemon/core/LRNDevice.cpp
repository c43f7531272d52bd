#include "daemon/core/LRNDevice.h"

#include <cerrno>
#include <utility>

#include "daemon/device/LRNHomarchServices.h"
#include "daemon/device/LRNLockLongRunningOperation.h"
#include "daemon/device/LRNOpenApplicationMonitor.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UUID.h"
#include "platform/services/AccessibilityService.h"
#include "platform/services/DeviceInformationService.h"
#include "platform/services/HomarchService.h"
#include "platform/services/PWProfileConnection.h"
#include "platform/services/UserManager.h"

namespace {

std::shared_ptr<NotificationCenter> center()
{
    return NotificationCenter::defaultCenter();
}

void removeObserver(NotificationCenter::ObserverToken& token)
{
    center()->removeObserver(token);
    token = {};
}

}  // namespace

std::shared_ptr<LRNDevice> LRNDevice::currentDevice()
{
    // Never destroyed: operations that end while the process exits may still read it.
    static const auto* device = new std::shared_ptr<LRNDevice>([] {
        std::shared_ptr<DeviceInformationService> information = DeviceInformationService::sharedService();
        std::string serialNumber = information ? information->serialNumber() : std::string();
        return makeWithIdentifier(serialNumber.empty() ? UUID::random().string() : std::move(serialNumber));
    }());
    return *device;
}

std::shared_ptr<LRNDevice> LRNDevice::makeWithIdentifier(std::string identifier)
{
    auto device = std::shared_ptr<LRNDevice>(new LRNDevice(std::move(identifier)));
    device->setUp();
    return device;
}

LRNDevice::LRNDevice(std::string identifier)
    : OVKDevice(std::move(identifier), {std::string(kOpenApplicationMonitorKey),
                                        std::string(LRNOpenApplicationMonitor::kPrimaryOpenBundleIDKey),
                                        std::string(LRNOpenApplicationMonitor::kSecondaryOpenBundleIDKey)})
{
    ObservableProperties& table = properties();
    table.set(kPlatformKey, Value(1));
    if (auto information = DeviceInformationService::sharedService()) {
        std::string serialNumber = information->serialNumber();
        table.set(kSerialNumberKey, Value(serialNumber.empty() ? std::string("Unknown") : std::move(serialNumber)));
        table.set(kModelKey, Value(information->model()));
        table.set(kSystemVersionKey, Value(information->systemVersion()));
        table.set(kSystemNameKey, Value(information->systemName()));
        table.set(kBuildVersionKey, Value(information->buildVersion()));
    } else {
        table.set(kSerialNumberKey, Value("Unknown"));
    }
    if (auto profile = PWProfileConnection::sharedConnection()) {
        table.set(kSupervisedKey, Value(profile->isSupervised()));
        table.set(kEphemeralMultiUserKey, Value(profile->isSharedDevice()));
    }
    std::shared_ptr<UserManager> users = UserManager::sharedManager();
    setLoginState(users && users->currentUserIsLoginUser() ? kLoginStateLoginScreen : kLoginStateUserLoggedIn);
}

void LRNDevice::setUp()
{
    mCloudConfigurationObserver = center()->addObserver(std::string(PWProfileConnection::kCloudConfigurationChangedNotification),
                                                        nullptr, [weakSelf = weakAs<LRNDevice>()](const Notification&) {
                                                            if (auto self = weakSelf.lock()) self->supervisedDidChange();
                                                        });
    supervisedDidChange();

    // The teacher's lock is followed for the life of the device, not only while someone observes:
    // no source can be read again for it, so an end missed while nobody observed would leave the
    // device locked by the teacher for good, and the consent gate unlocking it over and over.
    const std::weak_ptr<LRNDevice> weakSelf = weakAs<LRNDevice>();
    mDidLockObserver = center()->addObserver(std::string(LRNLockLongRunningOperationDidLockNotification), nullptr,
                                             [weakSelf](const Notification& notification) {
                                                 if (auto self = weakSelf.lock()) self->lockOperationDidLock(notification);
                                             });
    mDidUnlockObserver = center()->addObserver(std::string(LRNLockLongRunningOperationDidUnlockNotification), nullptr,
                                               [weakSelf](const Notification&) {
                                                   if (auto self = weakSelf.lock()) self->lockOperationDidUnlock();
                                               });
}

LRNDevice::~LRNDevice()
{
    if (mObserverCount > 0) endObservation(false);
    center()->removeObserver(mCloudConfigurationObserver);
    center()->removeObserver(mDidLockObserver);
    center()->removeObserver(mDidUnlockObserver);
    if (mProjexaBrowseExpirationTimer) mProjexaBrowseExpirationTimer->invalidate();
    if (mRoutingController) mRoutingController->setDelegate({});
}

template <class... Arguments>
bool LRNDevice::performOnMainThread(void (LRNDevice::*method)(Arguments...), const std::decay_t<Arguments>&... arguments)
{
    if (RunLoop::isMainThread()) return false;
    RunLoop::main().execute([weakSelf = weakAs<LRNDevice>(), method, arguments...] {
        if (auto self = weakSelf.lock()) ((*self).*method)(arguments...);
    });
    return true;
}

template <class... Arguments>
bool LRNDevice::deferredOrIdle(void (LRNDevice::*method)(Arguments...), const std::decay_t<Arguments>&... arguments)
{
    return performOnMainThread(method, arguments...) || mObserverCount == 0;
}

void LRNDevice::startObservingChanges()
{
    if (performOnMainThread(&LRNDevice::startObservingChanges)) return;
    if (mObserverCount++ > 0) return;

    const std::weak_ptr<LRNDevice> weakSelf = weakAs<LRNDevice>();
    mNotifyService = NotifyService::sharedService();
    // Each in-process notification calls its handler, which hops to the main thread when it
    // comes elsewhere.
    auto observe = [&](std::string_view name, void (LRNDevice::*handler)()) {
        return center()->addObserver(std::string(name), nullptr, [weakSelf, handler](const Notification&) {
            if (auto self = weakSelf.lock()) ((*self).*handler)();
        });
    };

    std::shared_ptr<DeviceInformationService> information = DeviceInformationService::sharedService();
    if (information) information->setBatteryMonitoringEnabled(true);
    mBatteryLevelObserver = observe(DeviceInformationService::kBatteryLevelDidChangeNotification, &LRNDevice::batteryLevelDidChange);
    mBatteryStateObserver = observe(DeviceInformationService::kBatteryStateDidChangeNotification, &LRNDevice::batteryStateDidChange);

    mActiveAudioRouteObserver = observe(MediaService::kActiveAudioRouteDidChangeNotification, &LRNDevice::activeAudioRouteDidChange);

    startObservingDeviceAppLockState();

    if (mNotifyService) {
        // The system-wide centre calls on a thread of its own: each callback only hops.
        auto observeNotifyName = [&](std::string_view name, void (LRNDevice::*handler)()) {
            return mNotifyService->addObserver(std::string(name), NotifyService::Delivery::Immediate,
                                               [weakSelf, handler](const std::string&) {
                                                   RunLoop::main().execute([weakSelf, handler] {
                                                       if (auto self = weakSelf.lock()) ((*self).*handler)();
                                                   });
                                               });
        };
        mDeviceNameObserver = observeNotifyName(DeviceInformationService::kDeviceNameDidChangeNotifyName,
                                                &LRNDevice::deviceNameDidChange);
        mDisplayIdentifiersObserver = observeNotifyName(HomarchService::kDisplayIdentifiersChangedNotifyName,
                                                        &LRNDevice::installedApplicationsDidChange);
    }

    mHomarchLockStateNotificationToken = registerNotifyName(HomarchService::kLockStateNotifyName, &LRNDevice::homarchLockStateDidChange);
    mDeviceScreenStateNotificationToken = registerNotifyName(HomarchService::kHasBlankedScreenNotifyName, &LRNDevice::updateScreenState);
    mDeviceOrientationNotificationToken = registerNotifyName(kDeviceOrientationNotifyName, &LRNDevice::deviceOrientationDidChange);
    mOrientationLockNotificationToken = registerNotifyName(kOrientationLockNotifyName, &LRNDevice::orientationLockDidChange);
    mPasscodeChangedNotificationToken = registerNotifyName(PWProfileConnection::kPasscodeChangedNotifyName, &LRNDevice::passcodeDidChange);

    if (auto media = MediaService::sharedService()) {
        mVolumeController = media->makeVolumeController();
        mVolumeController->setDelegate(weakAs<LRNDevice>());
    }
    mAppSystemService = DisplayLayoutService::sharedService();
    if (mAppSystemService && !mInterfaceOrientationObserver)
        mInterfaceOrientationObserver = mAppSystemService->makeInterfaceOrientationObserver();
    if (mInterfaceOrientationObserver) {
        mInterfaceOrientationObserver->setHandler([weakSelf](int) {
            if (auto self = weakSelf.lock()) self->updateInterfaceOrientation();
        });
    }

    properties().set(kOpenApplicationMonitorKey, Value(LRNOpenApplicationMonitor::make()));

    deviceNameDidChange();
    batteryLevelDidChange();
    // The charging state, too, is read now rather than left stale until the battery next changes.
    batteryStateDidChange();
    homarchLockStateDidChange();
    installedApplicationsDidChange();
    activeAudioRouteDidChange();
    updateLockState();
    updateScreenState();
    updateVolume();
    deviceOrientationDidChange();
    updateInterfaceOrientation();
    orientationLockDidChange();
    passcodeDidChange();
    appWhitelistDidChange();
}

void LRNDevice::stopObservingChanges()
{
    if (performOnMainThread(&LRNDevice::stopObservingChanges)) return;
    if (mObserverCount == 0) return;
    if (--mObserverCount > 0) return;
    endObservation(true);
}

void LRNDevice::endObservation(bool notify)
{
    if (auto information = DeviceInformationService::sharedService()) information->setBatteryMonitoringEnabled(false);
    removeObserver(mBatteryLevelObserver);
    removeObserver(mBatteryStateObserver);
    removeObserver(mActiveAudioRouteObserver);
    if (mNotifyService) {
        mNotifyService->removeObserver(mDeviceNameObserver);
        mNotifyService->removeObserver(mDisplayIdentifiersObserver);
    }
    mDeviceNameObserver = mDisplayIdentifiersObserver = NotifyService::kNoObserver;
    stopObservingDeviceAppLockState();

    for (int* token : {&mHomarchLockStateNotificationToken, &mDeviceScreenStateNotificationToken, &mDeviceOrientationNotificationToken,
                       &mOrientationLockNotificationToken, &mPasscodeChangedNotificationToken}) {
        if (*token == NotifyService::kInvalidToken) continue;
        if (mNotifyService) mNotifyService->cancel(*token);
        *token = NotifyService::kInvalidToken;
    }
    if (mInterfaceOrientationObserver) mInterfaceOrientationObserver->setHandler(nullptr);
    // The controller stays until the next start replaces it, but the volume, like every other
    // observed property, keeps its last value while nobody observes.
    if (mVolumeController) mVolumeController->setDelegate({});
    // Released with the table on destruction; told to observers otherwise.
    if (notify) properties().set(kOpenApplicationMonitorKey, Value());
}

void LRNDevice::startObservingDeviceAppLockState()
{
    mAppAllowListObserver = center()->addObserver(std::string(PWProfileConnection::kAppAllowListChangedNotification), nullptr,
                                                  [weakSelf = weakAs<LRNDevice>()](const Notification&) {
                                                      if (auto self = weakSelf.lock()) self->appWhitelistDidChange();
                                                  });
    if (mNotifyService) {
        mSteadyModeObserver = mNotifyService->addObserver(std::string(AccessibilityService::kSteadyModeStatusDidChangeNotifyName),
                                                  NotifyService::Delivery::Coalesced,
                                                  [weakSelf = weakAs<LRNDevice>()](const std::string&) {
                                                      RunLoop::main().execute([weakSelf] {
                                                          if (auto self = weakSelf.lock()) self->appWhitelistDidChange();
                                                      });
                                                  });
    }
}

void LRNDevice::stopObservingDeviceAppLockState()
{
    removeObserver(mAppAllowListObserver);
    if (mNotifyService) mNotifyService->removeObserver(mSteadyModeObserver);
    mSteadyModeObserver = NotifyService::kNoObserver;
}

int LRNDevice::registerNotifyName(std::string_view name, void (LRNDevice::*handler)())
{
    if (!mNotifyService) return NotifyService::kInvalidToken;
    return mNotifyService->registerDispatch(std::string(name), RunLoop::main(), [weakSelf = weakAs<LRNDevice>(), handler](int) {
        if (auto self = weakSelf.lock()) ((*self).*handler)();
    });
}

std::optional<std::uint64_t> LRNDevice::notifyState(int token) const
{
    if (token == NotifyService::kInvalidToken || !mNotifyService) return std::nullopt;
    return mNotifyService->state(token);
}

std::shared_ptr<const LRNOpenApplicationMonitor> LRNDevice::openApplicationMonitor() const
{
    return observableProperties().get(kOpenApplicationMonitorKey).objectAs<LRNOpenApplicationMonitor>();
}

std::uint64_t LRNDevice::availableBytes() const
{
    auto information = DeviceInformationService::sharedService();
    return information ? information->freeDataCapacity() : 0;
}

void LRNDevice::volumeValueDidChange(MediaVolumeController&, float)
{
    updateVolume();
}

void LRNDevice::routingControllerAvailableRoutesDidChange(MediaRoutingController&)
{
    updateAvailableProjexaRoutes();
}

void LRNDevice::supervisedDidChange()
{
    if (performOnMainThread(&LRNDevice::supervisedDidChange)) return;
    if (auto profile = PWProfileConnection::sharedConnection()) properties().setIfChanged(kSupervisedKey, Value(profile->isSupervised()));
}

void LRNDevice::deviceNameDidChange()
{
    if (deferredOrIdle(&LRNDevice::deviceNameDidChange)) return;
    if (auto information = DeviceInformationService::sharedService()) properties().set(kNameKey, Value(information->deviceName()));
}

void LRNDevice::batteryLevelDidChange()
{
    if (deferredOrIdle(&LRNDevice::batteryLevelDidChange)) return;
    if (auto information = DeviceInformationService::sharedService())
        properties().set(kBatteryLevelKey, Value(static_cast<double>(information->batteryLevel())));
}

void LRNDevice::batteryStateDidChange()
{
    if (deferredOrIdle(&LRNDevice::batteryStateDidChange)) return;
    auto information = DeviceInformationService::sharedService();
    if (!information) return;
    const int state = information->batteryState();
    const bool known = state == DeviceInformationService::kBatteryStateUnplugged ||
                       state == DeviceInformationService::kBatteryStateCharging ||
                       state == DeviceInformationService::kBatteryStateFull;
    properties().set(kChargingStateKey, Value(known ? state : 0));
}

void LRNDevice::installedApplicationsDidChange()
{
    if (deferredOrIdle(&LRNDevice::installedApplicationsDidChange)) return;
    Value::Array identifiers;
    for (std::string& identifier : LRNHomarchServices::applicationDisplayIdentifiers()) identifiers.emplace_back(std::move(identifier));
    properties().set(kInstalledApplicationsKey, Value(std::move(identifiers)));
}

void LRNDevice::activeAudioRouteDidChange()
{
    if (deferredOrIdle(&LRNDevice::activeAudioRouteDidChange)) return;
    auto media = MediaService::sharedService();
    std::optional<Value::Dictionary> route = media ? media->pickedRoute() : std::nullopt;
    properties().set(kActiveProjexaRouteKey, route ? Value(std::move(*route)) : Value());
}

void LRNDevice::homarchLockStateDidChange()
{
    if (deferredOrIdle(&LRNDevice::homarchLockStateDidChange)) return;
    updateLockState();
}

void LRNDevice::lockOperationDidLock(const Notification& notification)
{
    if (performOnMainThread(&LRNDevice::lockOperationDidLock, notification)) return;
    mIsDeviceLockedByInstructor = true;
    const auto passcode = notification.userInfo().find(LRNLockLongRunningOperationPasscodeKey);
    const bool hasPasscode = passcode != notification.userInfo().end() && passcode->second.isString();
    mManagementLockPasscode = hasPasscode ? passcode->second : Value();
    updateLockState();
}

void LRNDevice::lockOperationDidUnlock()
{
    if (performOnMainThread(&LRNDevice::lockOperationDidUnlock)) return;
    mIsDeviceLockedByInstructor = false;
    mManagementLockPasscode = Value();
    updateLockState();
}

void LRNDevice::updateLockState()
{
    if (deferredOrIdle(&LRNDevice::updateLockState)) return;
    properties().setIfChanged(kManagementLockPasscodeKey, mManagementLockPasscode);
    auto homarch = HomarchService::sharedService();
    const bool screenLocked = homarch && homarch->isScreenLocked();
    const std::int64_t lockState = !screenLocked                 ? kLockStateUnlocked
                                   : mIsDeviceLockedByInstructor ? kLockStateLockedByInstructor
                                                                 : kLockStateScreenLocked;
    properties().setIfChanged(kLockStateKey, Value(lockState));
}

void LRNDevice::updateScreenState()
{
    if (deferredOrIdle(&LRNDevice::updateScreenState)) return;
    if (mDeviceScreenStateNotificationToken == NotifyService::kInvalidToken) return;
    const std::uint64_t blanked = notifyState(mDeviceScreenStateNotificationToken).value_or(0);
    properties().set(kScreenStateKey, Value(blanked == 0 ? 1 : 0));
}

void LRNDevice::updateVolume()
{
    if (deferredOrIdle(&LRNDevice::updateVolume)) return;
    if (mVolumeController) properties().set(kVolumeKey, Value(static_cast<double>(mVolumeController->volumeValue())));
}

void LRNDevice::deviceOrientationDidChange()
{
    if (deferredOrIdle(&LRNDevice::deviceOrientationDidChange)) return;
    if (mDeviceOrientationNotificationToken == NotifyService::kInvalidToken) return;
    const std::uint64_t orientation = notifyState(mDeviceOrientationNotificationToken).value_or(0);
    properties().set(kDeviceOrientationKey, Value(static_cast<std::int64_t>(orientation)));
}

void LRNDevice::updateInterfaceOrientation()
{
    if (deferredOrIdle(&LRNDevice::updateInterfaceOrientation)) return;
    if (mAppSystemService) properties().set(kInterfaceOrientationKey, Value(mAppSystemService->activeInterfaceOrientation()));
}

void LRNDevice::orientationLockDidChange()
{
    if (deferredOrIdle(&LRNDevice::orientationLockDidChange)) return;
    if (mOrientationLockNotificationToken == NotifyService::kInvalidToken) return;
    // A state that cannot be read counts as locked: the device must not be thought free to turn.
    const std::optional<std::uint64_t> state = notifyState(mOrientationLockNotificationToken);
    properties().set(kOrientationLockedKey, Value(!state || *state != 0));
}

void LRNDevice::passcodeDidChange()
{
    if (deferredOrIdle(&LRNDevice::passcodeDidChange)) return;
    if (auto profile = PWProfileConnection::sharedConnection()) properties().set(kPasscodeEnabledKey, Value(profile->isPasscodeSet()));
}

void LRNDevice::appWhitelistDidChange()
{
    if (deferredOrIdle(&LRNDevice::appWhitelistDidChange)) return;
    auto profile = PWProfileConnection::sharedConnection();
    const int state = profile ? profile->appAllowListState() : 0;
    const bool appLocked = state == 1 || state == 4;
    properties().set(kAppLockedKey, Value(appLocked));
    static const Log& log = Log::general();
    log.info("appLocked = %{public}@", static_cast<int>(appLocked));
}

void LRNDevice::browseForPickableProjexaRoutes()
{
    if (performOnMainThread(&LRNDevice::browseForPickableProjexaRoutes)) return;
    if (mProjexaBrowseExpirationTimer) {
        mProjexaBrowseExpirationTimer->invalidate();
    } else if (auto media = MediaService::sharedService()) {
        mRoutingController = media->makeRoutingController(std::string(program_invocation_short_name) + "-routingController");
        mRoutingController->setDiscoveryMode(MediaRoutingController::kDiscoveryModeDetailed);
        mRoutingController->setDelegate(weakAs<LRNDevice>());
        updateAvailableProjexaRoutes();
    }
    mProjexaBrowseExpirationTimer = RunLoop::main().scheduleTimer(kProjexaBrowseDuration, [weakSelf = weakAs<LRNDevice>()](Timer& timer) {
        if (auto self = weakSelf.lock()) self->projexaBrowseExpirationTimerDidFire(timer);
    });
}

void LRNDevice::updateAvailableProjexaRoutes()
{
    if (performOnMainThread(&LRNDevice::updateAvailableProjexaRoutes)) return;
    // A change that was on its way when the browse ended must not bring the routes back.
    if (!mRoutingController) return;
    Value::Array descriptions;
    for (MediaRoute& route : mRoutingController->availableRoutes()) {
        descriptions.emplace_back(std::move(route.routeDescription));
        if (route.wirelessDisplayRouteDescription) descriptions.emplace_back(std::move(*route.wirelessDisplayRouteDescription));
    }
    properties().set(kAvailableProjexaRoutesKey, Value(std::move(descriptions)));
}

void LRNDevice::projexaBrowseExpirationTimerDidFire(Timer& timer)
{
    timer.invalidate();
    mProjexaBrowseExpirationTimer.reset();
    if (mRoutingController) mRoutingController->setDelegate({});
    mRoutingController.reset();
    properties().set(kAvailableProjexaRoutesKey, Value());
}
