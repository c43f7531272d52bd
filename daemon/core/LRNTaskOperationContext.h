#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "daemon/configuration/LRNControlGroupEnrollmentRecord.h"
#include "daemon/core/LRNTokenAuthenticationProtocol.h"
#include "platform/foundation/Object.h"
#include "platform/orvellakit/management/GVFControlSessionIdentifier.h"
#include "platform/orvellakit/product/OVKUser.h"

// What one request operation knows of the session that sent its request. Immutable once made.
class LRNTaskOperationContext final : public Object {
public:
    using SessionIdentifierPtr = std::shared_ptr<const GVFControlSessionIdentifier>;
    using EnrollmentRecordPtr = std::shared_ptr<const LRNControlGroupEnrollmentRecord>;

    // The context of a session's requests. The address is the session's leader address (0.0.0.0
    // without an identifier); the teacher is the record's teacher under `instructorIdentifier`.
    // `localSession`: the session is a local client's, not a teacher's.
    static std::shared_ptr<const LRNTaskOperationContext> make(SessionIdentifierPtr sessionIdentifier,
                                                               EnrollmentRecordPtr enrollmentRecord,
                                                               std::optional<std::string_view> instructorIdentifier,
                                                               std::shared_ptr<LRNTokenAuthenticationProtocol> tokenAuthenticator,
                                                               std::optional<std::string> sessionToken, bool localSession = false);
    // A context that knows only the teacher's address (an invitation session's).
    static std::shared_ptr<const LRNTaskOperationContext> makeWithIPAddress(std::string ipAddress);
    // A context that knows nothing: address 0.0.0.0, everything else empty.
    static std::shared_ptr<const LRNTaskOperationContext> make();
    // The context of a local managed request made inside the daemon: the built-in managed
    // local-client record and its class as session identifier; no teacher, token set or token.
    static std::shared_ptr<const LRNTaskOperationContext> managedLMQContext();

    // The teacher's IPv4 address in dotted decimal form.
    const std::string& ipAddress() const { return mIPAddress; }
    const SessionIdentifierPtr& sessionIdentifier() const { return mSessionIdentifier; }
    const std::shared_ptr<const OVKUser>& instructor() const { return mInstructor; }
    const EnrollmentRecordPtr& enrollmentRecord() const { return mEnrollmentRecord; }
    const std::shared_ptr<LRNTokenAuthenticationProtocol>& tokenAuthenticator() const { return mTokenAuthenticator; }
    const std::optional<std::string>& sessionToken() const { return mSessionToken; }
    // Whether the request came from a local client of the daemon (over the local service) rather
    // than from a teacher; false when the context does not know it came from a local client, so
    // what only the student's own programs may do is refused to anything else.
    bool isLocalSession() const { return mLocalSession; }
    // Whether the session may change what belongs to the class: a local client any class, a
    // teacher's session its own class only (the class of its session identifier).
    bool mayChangeClass(const GVFControlGroupIdentifier& groupIdentifier) const;

    std::string_view className() const override { return "LRNTaskOperationContext"; }
    // "<LRNTaskOperationContext: 0x… { sessionIdentifier = …, enrollmentRecord = …, tokenAuthenticator = … }>"
    std::string description() const override;

private:
    LRNTaskOperationContext(std::string ipAddress, SessionIdentifierPtr sessionIdentifier,
                            std::shared_ptr<const OVKUser> instructor, EnrollmentRecordPtr enrollmentRecord,
                            std::shared_ptr<LRNTokenAuthenticationProtocol> tokenAuthenticator,
                            std::optional<std::string> sessionToken, bool localSession);

    const std::string mIPAddress;
    const SessionIdentifierPtr mSessionIdentifier;
    const std::shared_ptr<const OVKUser> mInstructor;
    const EnrollmentRecordPtr mEnrollmentRecord;
    const std::shared_ptr<LRNTokenAuthenticationProtocol> mTokenAuthenticator;
    const std::optional<std::string> mSessionToken;
    const bool mLocalSession;
};
