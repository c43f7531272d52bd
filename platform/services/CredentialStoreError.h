#pragma once

#include <cstdint>
#include <string_view>

#include "platform/foundation/Error.h"

// Failures of the credential store and of the certificate and identity types.
inline constexpr std::string_view kCredentialStoreErrorDomain = "CredentialStore";
// A malformed persistent identifier or access group, or an unusable common name or validity.
inline constexpr std::int64_t kCredentialStoreErrorInvalidParameter = 1;
// No item has that persistent identifier.
inline constexpr std::int64_t kCredentialStoreErrorItemNotFound = 2;
// An item is there but does not read back as a certificate or a matching key pair.
inline constexpr std::int64_t kCredentialStoreErrorDamagedItem = 3;
// A symbolic link, a foreign owner or loose permissions where the store keeps its items.
inline constexpr std::int64_t kCredentialStoreErrorUnsafeLocation = 4;
// The file system refused a read or write; the POSIX error is the underlying error.
inline constexpr std::int64_t kCredentialStoreErrorFileSystem = 5;
// Key generation, signing or encoding failed inside the crypto library.
inline constexpr std::int64_t kCredentialStoreErrorCrypto = 6;
// Bytes given as a certificate are not one DER-encoded certificate.
inline constexpr std::int64_t kCredentialStoreErrorInvalidCertificate = 7;

// Makes the errors of kCredentialStoreErrorDomain, with a localized description that says what
// went wrong.
class CredentialStoreError {
public:
    static ErrorPtr make(std::int64_t code, std::string_view description, ErrorPtr underlying = nullptr);
    // Appends the crypto library's reasons for the failure that just happened on this thread, and
    // clears them so that they cannot be blamed on a later call.
    static ErrorPtr fromCrypto(std::int64_t code, std::string_view description);
};
