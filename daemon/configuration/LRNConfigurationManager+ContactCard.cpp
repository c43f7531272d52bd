// The owner's contact card: the classes whose student was made from it follow its changes.

#include <memory>
#include <string>

#include "daemon/configuration/LRNConfigurationManager.h"
#include "daemon/configuration/LRNSetUserPropertiesOperation.h"
#include "daemon/configuration/OVKUserStudentAdditions.h"
#include "daemon/core/LRNTaskOperationContext.h"
#include "platform/foundation/RunLoop.h"
#include "platform/orvellakit/product/OVKUser.h"
#include "platform/orvellakit/product/OVKUserRequests.h"
#include "platform/orvellakit/task/RLYOperationQueue.h"
#include "platform/services/ContactStore.h"

namespace {

constexpr std::string_view kUpdateMeCardInfoPerform = "updateMeCardInfo";
constexpr double kContactChangeDelay = 0.2;

}  // namespace

void LRNConfigurationManager::observeContactStore()
{
    mContactStoreObserver = NotificationCenter::defaultCenter()->addObserver(
        std::string(ContactStore::kDidChangeNotification), nullptr, [weak = weakAs<LRNConfigurationManager>()](const Notification&) {
            // The store posts on the thread that changed it; the sync lives on the main thread.
            RunLoop::main().execute([weak] {
                if (auto self = weak.lock()) self->contactStoreDidChange();
            });
        });
}

LRNConfigurationManager::~LRNConfigurationManager()
{
    NotificationCenter::defaultCenter()->removeObserver(mContactStoreObserver);
}

void LRNConfigurationManager::contactStoreDidChange()
{
    RunLoop::main().performAfterDelay(sharedAs<Object>(), std::string(kUpdateMeCardInfoPerform), Value(), kContactChangeDelay,
                                      [](const std::shared_ptr<Object>& target, const Value&) {
                                          std::static_pointer_cast<LRNConfigurationManager>(target)->updateMeCardInfo();
                                      });
}

void LRNConfigurationManager::updateMeCardInfo()
{
    RunLoop::main().cancelPerforms(this, kUpdateMeCardInfoPerform);
    const std::shared_ptr<OVKUser> card = OVKUser::meCardUser();
    if (!card) return;
    for (const RecordPtr& record : visibleGroupEnrollmentRecords()) {
        // The change would be saved to the ad-hoc file, where a managed class does not belong.
        if (record->isManaged()) continue;
        const std::shared_ptr<OVKUser>& student = record->groupUser();
        if (!student || !student->isMeCardUser()) continue;
        bool equal = false;
        std::shared_ptr<OVKSetUserPropertiesRequest> request = lrn_requestToUpdateWithUser(*student, *card, record->groupIdentifier(), &equal);
        if (equal) continue;
        RLYOperationQueue::ovk_backgroundQueue()->addOperation(
            LRNSetUserPropertiesOperation::make(request, LRNTaskOperationContext::managedLMQContext(), weakAs<LRNConfigurationManager>()));
    }
}
