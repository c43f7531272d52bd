#include "daemon/device/LRNLockLongRunningOperation.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/orvellakit/management/GVFManagementLockRequests.h"
#include "platform/orvellakit/task/RLYError.h"
#include "platform/orvellakit/task/RLYQueue.h"
#include "platform/services/HomarchService.h"
#include "platform/services/LockScreenPluginService.h"
#include "platform/services/MediaService.h"

namespace {

const Log& operationLog()
{
    static const Log& log = Log::operation();
    return log;
}

}  // namespace

std::shared_ptr<LRNLockLongRunningOperation> LRNLockLongRunningOperation::make(std::shared_ptr<Object> request,
                                                                               std::shared_ptr<const LRNTaskOperationContext> context,
                                                                               std::weak_ptr<LRNTaskOperationDelegate> delegate)
{
    return std::shared_ptr<LRNLockLongRunningOperation>(
        new LRNLockLongRunningOperation(std::move(request), std::move(context), std::move(delegate)));
}

bool LRNLockLongRunningOperation::validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error)
{
    if (!validateRequestClass<GVFManagementLockRequest>(request, RequestFamily::DeviceManagement, error)) return false;
    const auto& passcode = std::static_pointer_cast<const GVFManagementLockRequest>(request)->passcode;
    if (!passcode || isFourDigitPasscode(*passcode)) return true;
    // The bare field name: this key path has never carried the "request." prefix.
    if (error)
        *error = RLYErrorWithCodeAndUserInfo(kRLYInvalidParameterErrorCode,
                                             {{std::string(kRLYInvalidParameterErrorKey), Value(std::string(kContextPasscodeKey))}});
    return false;
}

bool LRNLockLongRunningOperation::isFourDigitPasscode(std::string_view passcode)
{
    // In UTF-8 a character outside ASCII takes more than one byte, so four bytes that are all
    // ASCII digits are exactly four characters that are digits. Only ASCII digits count: the
    // student types the code on the lock screen's number pad.
    return passcode.size() == 4 && std::all_of(passcode.begin(), passcode.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void LRNLockLongRunningOperation::unloadLockScreenPlugin()
{
    if (std::shared_ptr<LockScreenPluginService> plugins = LockScreenPluginService::sharedService())
        plugins->disableBundle(kLockScreenPluginBundleName);
}

void LRNLockLongRunningOperation::runWithRequest(const std::shared_ptr<Object>&)
{
    becomeExclusive();
}

void LRNLockLongRunningOperation::operationDidBecomeExclusive()
{
    if (isCanceled()) {
        endOperationWithError(RLYErrorWithCodeAndUserInfo(kRLYCancelledErrorCode));
        return;
    }
    const auto& request = static_cast<const GVFManagementLockRequest&>(*this->request());

    const std::weak_ptr<LRNLockLongRunningOperation> weakSelf = weakAs<LRNLockLongRunningOperation>();
    if (std::shared_ptr<NotifyService> notify = NotifyService::sharedService()) {
        mDidAppearObserver = notify->registerDispatch(std::string(kPluginDidAppearNotifyName), RunLoop::main(), [weakSelf](int) {
            if (auto self = weakSelf.lock()) self->lockScreenPluginDidAppear();
        });
        mDidDismissObserver = notify->registerDispatch(std::string(kPluginWantsDismissalNotifyName), RunLoop::main(), [weakSelf](int) {
            auto self = weakSelf.lock();
            if (!self) return;
            operationLog().info("%@: User has dismissed the orvella lock screen", self);
            self->unloadPluginAndFinishIfNeeded();
        });
    }

    Value::Dictionary context{{std::string(kContextProcessIdentifierKey), Value(static_cast<std::int64_t>(::getpid()))}};
    if (request.passcode) context.emplace(std::string(kContextPasscodeKey), *request.passcode);
    if (request.lockedByLabel) context.emplace(std::string(kContextLockedByLabelKey), *request.lockedByLabel);
    operationLog().info("%@: Enabling orvella lock screen plugin", this);
    if (std::shared_ptr<LockScreenPluginService> plugins = LockScreenPluginService::sharedService())
        plugins->enableBundle(kLockScreenPluginBundleName, std::move(context));

    if (std::shared_ptr<HomarchService> homarch = HomarchService::sharedService()) {
        homarch->lockDevice(HomarchService::kLockDeviceFlag);
        homarch->wakeScreen();
    }
    if (std::shared_ptr<MediaService> media = MediaService::sharedService())
        media->sendRemoteCommand(MediaService::kRemoteCommandPause, std::nullopt);
}

void LRNLockLongRunningOperation::lockScreenPluginDidAppear()
{
    // A post that was on its way when the lock ended must not mark the device locked again.
    if (!isExecuting()) return;
    operationLog().info("%@: Orvella lock screen did appear", this);
    mLockScreenPluginDidAppear = true;
    const auto& passcode = static_cast<const GVFManagementLockRequest&>(*request()).passcode;
    Value::Dictionary userInfo;
    if (passcode) userInfo.emplace(std::string(LRNLockLongRunningOperationPasscodeKey), *passcode);
    NotificationCenter::defaultCenter()->post(std::string(LRNLockLongRunningOperationDidLockNotification), sharedAs<Object>(),
                                              std::move(userInfo));
}

void LRNLockLongRunningOperation::cancel()
{
    LRNTaskOperation::cancel();
    unloadPluginAndFinishIfNeeded();
}

void LRNLockLongRunningOperation::unloadPluginAndFinishIfNeeded()
{
    // A dismissal and a cancel may cross: the first to run here ends the operation, and the
    // other finds it no longer executing.
    rly_performBlockOnMainRunLoop([weakSelf = weakAs<LRNLockLongRunningOperation>()] {
        auto self = weakSelf.lock();
        if (!self || !self->isExecuting()) return;
        // Only registrations that were made: a token of -1 (not made yet, or failed) could
        // otherwise name a registration of someone else.
        if (std::shared_ptr<NotifyService> notify = NotifyService::sharedService()) {
            for (int* token : {&self->mDidAppearObserver, &self->mDidDismissObserver}) {
                if (*token != NotifyService::kInvalidToken) notify->cancel(*token);
                *token = NotifyService::kInvalidToken;
            }
        }
        if (self->mLockScreenPluginDidAppear)
            NotificationCenter::defaultCenter()->post(std::string(LRNLockLongRunningOperationDidUnlockNotification), self);
        operationLog().info("%@: Disabling orvella lock screen", self);
        unloadLockScreenPlugin();
        if (self->isCanceled())
            self->endOperationWithError(RLYErrorWithCodeAndUserInfo(kRLYCancelledErrorCode));
        else
            self->endOperationWithResultObject(Value());
    });
}
