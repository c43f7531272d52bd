#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/foundation/Object.h"

// Sandbox extensions: a token that an application issued for its own files, which another process
// consumes to reach those files for as long as it holds the handle it got. A token is a
// capability: whoever holds it reaches the files, so it is never logged or stored.
//
// Every call is safe from any thread.
class SandboxExtensionService : public Object {
public:
    // The process's service: the simulated tablet's; nullptr only without a tablet.
    static std::shared_ptr<SandboxExtensionService> sharedService();

    // The handle (0 or more) of the consumed token; a negative number when the token cannot be
    // consumed, with `errorNumber` set to why (an errno value).
    virtual std::int64_t consume(const std::string& token, int* errorNumber) = 0;
    // Gives the handle back; 0, or -1 for a handle not held.
    virtual int release(std::int64_t handle) = 0;

    std::string_view className() const override { return "SandboxExtensionService"; }
};
