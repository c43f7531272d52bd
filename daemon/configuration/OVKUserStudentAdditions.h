#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "platform/orvellakit/management/GVFControlGroupIdentifier.h"
#include "platform/orvellakit/product/OVKUser.h"

class OVKSetUserPropertiesRequest;

// What the daemon adds to the framework's user: where a user's picture comes from, and the
// request that would make it equal to another user.

using OVKUserImageDataCompletion = std::function<void(std::optional<Value::Data> data, ErrorPtr error)>;

// The user's picture: from its picture URL through the server resource cache (the answer comes
// later, on the main run loop, unless the cache answers at once), else with an image identifier
// the picture stored under it in the configuration manager's picture store (its data, or the
// store's error, before the call returns), else neither at once. Nothing at all happens without a
// completion.
void lrn_fetchImageData(const OVKUser& user, const OVKUserImageDataCompletion& completion);

// The picture data the user carries, else its stored picture (a read error counts as none).
std::optional<Value::Data> lrn_effectiveUserImageData(const OVKUser& user);

// A request that would make `user` equal to `other` in the class: every name and the user source
// that differ (the null value where `other` has none) and the picture when the effective pictures
// differ. `usersEqual`, when given, is set to whether nothing differs.
std::shared_ptr<OVKSetUserPropertiesRequest> lrn_requestToUpdateWithUser(const OVKUser& user, const OVKUser& other,
                                                                         std::shared_ptr<const GVFControlGroupIdentifier> courseIdentifier,
                                                                         bool* usersEqual);
