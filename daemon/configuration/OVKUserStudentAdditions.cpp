#include "daemon/configuration/OVKUserStudentAdditions.h"

#include "daemon/configuration/LRNConfigurationManager.h"

void lrn_fetchImageData(const OVKUser& user, const OVKUserImageDataCompletion& completion)
{
    if (!completion) return;
    if (user.imageIdentifier) {
        ErrorPtr error;
        std::optional<Value::Data> data = LRNConfigurationManager::sharedManager()->userImageDataWithIdentifier(*user.imageIdentifier, &error);
        completion(std::move(data), std::move(error));
        return;
    }
    completion(std::nullopt, nullptr);
}
