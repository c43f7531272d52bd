#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Error.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"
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
//
// An identity read back from the credential store (fromStoredForm) is decoded at its first use:
// until then it holds the stored bytes and the certificate's expiry, read from the bytes
// without the crypto library. A daemon that only needs to know when its identities expire (every
// start) then does no crypto work at all, which would map much of that library. The first call
// of certificate(), privateKey() or description() decodes both and checks that they belong
// together; stored bytes that do not decode then give no certificate and no key, and say why
// in the log once.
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

    // An identity of a stored DER certificate and its DER PrivateKeyInfo (unencrypted PKCS#8),
    // decoded at its first use. A certificate whose expiry cannot be read without the crypto
    // library is decoded at once (nullptr and kCredentialStoreErrorDamagedItem when it does not
    // decode). The key's bytes are wiped once decoded, and when the identity goes.
    static std::shared_ptr<const Identity> fromStoredForm(Value::Data certificateDER, Value::Data privateKeyInfoDER,
                                                          ErrorPtr* error);

    ~Identity() override;

    // nullptr only when a stored identity's bytes turned out not to decode.
    const std::shared_ptr<const Certificate>& certificate() const;
    // For handing to TLS and HTTP code, which take their own reference; never to be changed.
    // nullptr only when a stored identity's bytes turned out not to decode.
    evp_pkey_st* privateKey() const;

    // Neither decodes a stored identity.
    const Value::Data& certificateDER() const { return mCertificateDER; }
    const std::optional<Value::Date>& expirationDate() const { return mExpirationDate; }
    // Whether the certificate and the key have been decoded (made so, or by a first use).
    bool isDecoded() const { return mDecoded.load(std::memory_order_acquire); }

    std::string_view className() const override { return "Identity"; }
    // "<Identity: <first common name>>"
    std::string description() const override;
    // Equal identities have equal certificates (and so, being intact, the same key).
    bool isEqual(const Object& other) const override;
    std::size_t hash() const override;

private:
    Identity(KeyPtr privateKey, std::shared_ptr<const Certificate> certificate);
    Identity(Value::Data certificateDER, Value::Data privateKeyInfoDER, std::optional<Value::Date> expirationDate);

    // Decodes a stored identity once; whether it has its certificate and key.
    bool decodeStored(ErrorPtr* error) const;

    const Value::Data mCertificateDER;
    const std::optional<Value::Date> mExpirationDate;

    mutable std::once_flag mDecodeOnce;
    mutable std::atomic<bool> mDecoded{false};
    // A stored identity's key until it is decoded.
    mutable Value::Data mStoredKey;
    mutable KeyPtr mPrivateKey;
    mutable std::shared_ptr<const Certificate> mCertificate;
    mutable ErrorPtr mDecodeFailure;
};
