/*
 * Builds the credential store's errors; fromCrypto first empties OpenSSL's error queue for this
 * thread into the description, then goes through make.
 */
#include "platform/services/CredentialStoreError.h"

#include <openssl/err.h>

#include <string>

ErrorPtr CredentialStoreError::make(std::int64_t code, std::string_view description, ErrorPtr underlying)
{
    Value::Dictionary userInfo{{std::string(kErrorLocalizedDescriptionKey), Value(description)}};
    return Error::wrapping(std::string(kCredentialStoreErrorDomain), code, std::move(underlying), std::move(userInfo));
}

ErrorPtr CredentialStoreError::fromCrypto(std::int64_t code, std::string_view description)
{
    std::string text(description);
    const char* separator = ": ";
    // Each call removes the oldest entry, and 0 means the queue is empty; two reasons give
    // "description: first; second".
    while (unsigned long reason = ERR_get_error()) {
        char buffer[256];
        ERR_error_string_n(reason, buffer, sizeof buffer);
        text += separator;
        text += buffer;
        separator = "; ";
    }
    return make(code, text);
}
