#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/foundation/Error.h"
#include "platform/foundation/Object.h"
#include "platform/services/Certificate.h"

// The crypto library's key type, so that TLS code can be handed one without this header pulling
// the library in.
struct evp_pkey_st;

enum class KeyType { P256, P384, RSA2048 };

// How a new identity is made. Identities are rotated: a successor is staged 183.5 days before one
// expires, so the default of two years gives each identity about a year and a half of service
// before its successor appears.
struct IdentityParameters {
    KeyType keyType = KeyType::P256;
    int validityDays = 730;
};

// A private key together with the certificate of its public key. Immutable; an identity that
// exists has a key that matches its certificate. The key never appears in a description.
class Identity final : public Object {
public:
    struct KeyDeleter {
        void operator()(evp_pkey_st* key) const;
    };
    using KeyPtr = std::unique_ptr<evp_pkey_st, KeyDeleter>;

    // nullptr and kCredentialStoreErrorDamagedItem when the key is not the certificate's.
    static std::shared_ptr<const Identity> make(KeyPtr privateKey, std::shared_ptr<const Certificate> certificate,
                                                ErrorPtr* error);

    // A new key pair and a self-signed certificate whose subject and issuer are the common name,
    // valid from Clock::current().wallNow() for parameters.validityDays days.
    static std::shared_ptr<const Identity> createSelfSigned(std::string_view commonName,
                                                            const IdentityParameters& parameters, ErrorPtr* error);

    const std::shared_ptr<const Certificate>& certificate() const { return mCertificate; }
    // For handing to TLS and HTTP code, which take their own reference; never to be changed.
    evp_pkey_st* privateKey() const { return mPrivateKey.get(); }

    std::string_view className() const override { return "Identity"; }
    // "<Identity: <first common name>>"
    std::string description() const override;
    // Equal identities have equal certificates (and so, being intact, the same key).
    bool isEqual(const Object& other) const override;
    std::size_t hash() const override;

private:
    Identity(KeyPtr privateKey, std::shared_ptr<const Certificate> certificate);

    KeyPtr mPrivateKey;
    std::shared_ptr<const Certificate> mCertificate;
};
