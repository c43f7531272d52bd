#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "daemon/configuration/LRNControlGroupEnrollmentRecord.h"
#include "platform/foundation/Error.h"
#include "platform/orvellakit/management/GVFControlSessionIdentifier.h"
#include "platform/orvellakit/task/RLYTaskSession.h"

// What the daemon reads from a task session's client user info: the class session and the teacher
// the client says it speaks for, and the enrollment that goes with that class.

// The string under OVKTaskClientSessionIdentifierUserInfoKey, when it is a string.
std::optional<std::string> lrn_sessionIdentifierString(const RLYTaskSession& session);
// The string under OVKTaskClientInstructorIdentifierUserInfoKey, when it is a string.
std::optional<std::string> lrn_instructorIdentifierString(const RLYTaskSession& session);
// Product-domain error 14 with kOVKSessionIdentifierStringErrorKey = the string, or "<nil>".
ErrorPtr lrn_invalidSessionIdentifierError(const std::optional<std::string>& sessionIdentifierString);
// The session identifier the client names; nullptr, with error 14, when it names none that parses.
std::shared_ptr<const GVFControlSessionIdentifier> lrn_sessionIdentifier(const RLYTaskSession& session, ErrorPtr* error);
// The shared configuration manager's record of the class the client names; nullptr, with error 14,
// when the identifier does not parse or the student has no record of that class.
std::shared_ptr<LRNControlGroupEnrollmentRecord> lrn_enrollmentRecord(const RLYTaskSession& session, ErrorPtr* error);
