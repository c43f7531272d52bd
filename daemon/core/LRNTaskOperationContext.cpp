#include "daemon/core/LRNTaskOperationContext.h"

#include <cstdio>

#include "platform/foundation/LogArgument.h"

std::shared_ptr<const LRNTaskOperationContext> LRNTaskOperationContext::make(
    SessionIdentifierPtr sessionIdentifier, EnrollmentRecordPtr enrollmentRecord,
    std::optional<std::string_view> instructorIdentifier, std::shared_ptr<LRNTokenAuthenticationProtocol> tokenAuthenticator,
    std::optional<std::string> sessionToken, bool localSession)
{
    std::string ipAddress = GVFControlSessionIdentifier::dottedIPv4Address(sessionIdentifier ? sessionIdentifier->leaderIPAddress() : 0);
    std::shared_ptr<const OVKUser> instructor;
    if (enrollmentRecord && instructorIdentifier) {
        const auto& instructors = enrollmentRecord->instructorsByIdentifier();
        if (auto it = instructors.find(*instructorIdentifier); it != instructors.end()) instructor = it->second;
    }
    return std::shared_ptr<const LRNTaskOperationContext>(
        new LRNTaskOperationContext(std::move(ipAddress), std::move(sessionIdentifier), std::move(instructor),
                                    std::move(enrollmentRecord), std::move(tokenAuthenticator), std::move(sessionToken),
                                    localSession));
}

std::shared_ptr<const LRNTaskOperationContext> LRNTaskOperationContext::makeWithIPAddress(std::string ipAddress)
{
    return std::shared_ptr<const LRNTaskOperationContext>(
        new LRNTaskOperationContext(std::move(ipAddress), nullptr, nullptr, nullptr, nullptr, std::nullopt, false));
}

std::shared_ptr<const LRNTaskOperationContext> LRNTaskOperationContext::make()
{
    return make(nullptr, nullptr, std::nullopt, nullptr, std::nullopt);
}

bool LRNTaskOperationContext::mayChangeClass(const GVFControlGroupIdentifier& groupIdentifier) const
{
    if (mLocalSession) return true;
    return mSessionIdentifier && mSessionIdentifier->groupIdentifier() && mSessionIdentifier->groupIdentifier()->isEqual(groupIdentifier);
}

std::shared_ptr<const LRNTaskOperationContext> LRNTaskOperationContext::managedLMQContext()
{
    std::shared_ptr<const LRNControlGroupEnrollmentRecord> record = LRNControlGroupEnrollmentRecord::managedLMQEnrollmentRecord();
    SessionIdentifierPtr sessionIdentifier;
    if (record && record->groupIdentifier())
        sessionIdentifier = GVFControlSessionIdentifier::fromString(record->groupIdentifier()->stringValue());
    return make(std::move(sessionIdentifier), std::move(record), std::nullopt, nullptr, std::nullopt, true);
}

LRNTaskOperationContext::LRNTaskOperationContext(std::string ipAddress, SessionIdentifierPtr sessionIdentifier,
                                                 std::shared_ptr<const OVKUser> instructor, EnrollmentRecordPtr enrollmentRecord,
                                                 std::shared_ptr<LRNTokenAuthenticationProtocol> tokenAuthenticator,
                                                 std::optional<std::string> sessionToken, bool localSession)
    : mIPAddress(std::move(ipAddress)), mSessionIdentifier(std::move(sessionIdentifier)), mInstructor(std::move(instructor)),
      mEnrollmentRecord(std::move(enrollmentRecord)), mTokenAuthenticator(std::move(tokenAuthenticator)),
      mSessionToken(std::move(sessionToken)), mLocalSession(localSession)
{
}

std::string LRNTaskOperationContext::description() const
{
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    // Token sets are objects; one that is not shows as its address.
    const auto* authenticatorObject = dynamic_cast<const Object*>(mTokenAuthenticator.get());
    const std::string authenticator = authenticatorObject || !mTokenAuthenticator
                                          ? LogArgument(authenticatorObject).naturalForm()
                                          : LogArgument(static_cast<const void*>(mTokenAuthenticator.get())).naturalForm();
    return "<" + std::string(className()) + ": " + address +
           " { sessionIdentifier = " + LogArgument(mSessionIdentifier).naturalForm() +
           ", enrollmentRecord = " + LogArgument(mEnrollmentRecord).naturalForm() +
           ", tokenAuthenticator = " + authenticator + " }>";
}
