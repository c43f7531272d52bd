#pragma once

#include <functional>
#include <optional>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "platform/orvellakit/product/OVKUser.h"

// What the daemon adds to the framework's user: where a user's picture comes from.

using OVKUserImageDataCompletion = std::function<void(std::optional<Value::Data> data, ErrorPtr error)>;

// The user's picture: with an image identifier, the picture stored under it in the configuration
// manager's picture store (its data, or the store's error); otherwise neither. The completion runs
// before the call returns. Nothing at all happens without a completion.
void lrn_fetchImageData(const OVKUser& user, const OVKUserImageDataCompletion& completion);
