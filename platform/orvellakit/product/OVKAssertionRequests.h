#pragma once

#include <string_view>

#include "platform/foundation/Codable.h"

// The two long-running requests that change how the daemon browses while they are open. Neither
// has a result: each ends, with the task layer's 404, when its client cancels it or its session goes.

// Keeps the daemon connected to the requesting session's class session without its beacon.
class OVKConnectWithoutBeaconAssertionRequest final : public Codable<OVKConnectWithoutBeaconAssertionRequest> {
public:
    static constexpr std::string_view kClassName = "OVKConnectWithoutBeaconAssertionRequest";
};

// Makes the daemon join class sessions whose teacher is idle, too.
class OVKStudentDaemonActivityAssertionRequest final : public Codable<OVKStudentDaemonActivityAssertionRequest> {
public:
    static constexpr std::string_view kClassName = "OVKStudentDaemonActivityAssertionRequest";
};
