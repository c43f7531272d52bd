#pragma once

#include <string_view>

#include "platform/services/PWProfileConnection.h"

// The teacher app, whose presence makes the device a teacher's as well as a student's.
inline constexpr std::string_view kLRNInstructorApplicationBundleIdentifier = "com.quillon.orvella";

// Sets the profile service's teacher-role flag from whether the teacher app is installed. Safe
// from any thread.
void lrn_updateInstructorRoleEnabledState(PWProfileConnection& connection);
