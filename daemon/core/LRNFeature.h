#pragma once

#include <cstdint>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/foundation/Object.h"

// A teacher action that needs the student's permission (open an app, open a link, lock the
// device, view the screen), answered as permission bits: OVKFeaturePermissionAllowed (1) and
// OVKFeaturePermissionAsk (2); 0 when it is not allowed. A feature keeps no state of its own:
// every call asks the profile service anew.
class LRNFeature : public Object {
public:
    // An installed profile restricts the setting.
    virtual bool isRestricted() const = 0;
    // The student may change the permission.
    virtual bool isModifiable() const = 0;
    // The permission bits, or 0 with the reason: OVK 108 when restricted, OVK 110 when not allowed.
    virtual std::uint64_t permissionWithError(ErrorPtr* error) const = 0;
    // The name of the profile setting that identifies the feature.
    virtual const std::string& PWFeature() const = 0;
    virtual void setPermission(std::uint64_t permission) = 0;

    std::uint64_t permission() const { return permissionWithError(nullptr); }
};
