#include "daemon/core/RLYTaskSessionStudentAdditions.h"

#include "daemon/configuration/LRNConfigurationManager.h"
#include "platform/orvellakit/product/OVKConstants.h"
#include "platform/orvellakit/product/OVKError.h"

namespace {

// Product domain: a session identifier that does not parse, or names no enrollment.
constexpr std::int64_t kInvalidSessionIdentifierErrorCode = 14;

std::optional<std::string> clientUserInfoString(const RLYTaskSession& session, std::string_view key)
{
    const auto& userInfo = session.clientUserInfo();
    auto it = userInfo.find(key);
    if (it == userInfo.end() || !it->second.string()) return std::nullopt;
    return *it->second.string();
}

}  // namespace

std::optional<std::string> lrn_sessionIdentifierString(const RLYTaskSession& session)
{
    return clientUserInfoString(session, OVKTaskClientSessionIdentifierUserInfoKey);
}

std::optional<std::string> lrn_instructorIdentifierString(const RLYTaskSession& session)
{
    return clientUserInfoString(session, OVKTaskClientInstructorIdentifierUserInfoKey);
}

ErrorPtr lrn_invalidSessionIdentifierError(const std::optional<std::string>& sessionIdentifierString)
{
    return OVKErrorWithCodeAndUserInfo(kInvalidSessionIdentifierErrorCode,
                                       {{std::string(kOVKSessionIdentifierStringErrorKey),
                                         Value(sessionIdentifierString.value_or("<nil>"))}});
}

std::shared_ptr<const GVFControlSessionIdentifier> lrn_sessionIdentifier(const RLYTaskSession& session, ErrorPtr* error)
{
    std::optional<std::string> string = lrn_sessionIdentifierString(session);
    auto identifier = string ? GVFControlSessionIdentifier::fromString(*string) : nullptr;
    if (!identifier && error) *error = lrn_invalidSessionIdentifierError(string);
    return identifier;
}

std::shared_ptr<LRNControlGroupEnrollmentRecord> lrn_enrollmentRecord(const RLYTaskSession& session, ErrorPtr* error)
{
    auto identifier = lrn_sessionIdentifier(session, error);
    if (!identifier) return nullptr;
    auto record = LRNConfigurationManager::sharedManager()->enrollmentRecordWithIdentifier(identifier->groupIdentifier());
    if (!record && error) *error = lrn_invalidSessionIdentifierError(lrn_sessionIdentifierString(session));
    return record;
}
