#pragma once

#include "platform/foundation/Value.h"

// Writes the daemon's entitlement policy (DaemonSettings::shared()'s) with one rule: this
// process's user holds `entitlements` ({"com.quillon.learnerd-access": true}, say). Makes the
// daemon's directories first. Fails the current test when it cannot.
void grantEntitlementsToThisUser(const Value::Dictionary& entitlements);
