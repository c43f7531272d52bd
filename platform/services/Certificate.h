#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

// The crypto library's certificate type, so that TLS code can be handed one without this header
// pulling the library in.
struct x509_st;

// An X.509 certificate. Immutable: everything callers read of it is taken out once, when it is
// made, so that a certificate that exists is one that parsed completely.
class Certificate final : public Object {
public:
    struct X509Deleter {
        void operator()(x509_st* certificate) const;
    };
    using X509Ptr = std::unique_ptr<x509_st, X509Deleter>;

    // One DER-encoded certificate and nothing after it; nullptr and
    // kCredentialStoreErrorInvalidCertificate for anything else.
    static std::shared_ptr<const Certificate> fromDER(std::span<const std::uint8_t> der, ErrorPtr* error);

    // The end of the validity period of DER-encoded certificate bytes, read from the bytes alone
    // without the crypto library and without checking the rest: for knowing when a stored
    // certificate expires before anything needs it decoded. Empty when the bytes do not have the
    // shape of a certificate or the date is not one in DER form (fromDER may still read it).
    static std::optional<Value::Date> expirationDateOfDER(std::span<const std::uint8_t> der);
    // What the same reading finds: the expiry as above, and the subject's public key (the
    // contents of its bit string, within `der`).
    struct Outline {
        std::optional<Value::Date> expirationDate;
        std::span<const std::uint8_t> publicKey;
    };
    static std::optional<Outline> outlineOfDER(std::span<const std::uint8_t> der);

    // The DER encoding, as stored and as sent to peers.
    const Value::Data& der() const { return mDER; }
    // The subject's common names in the order they appear (usually one).
    const std::vector<std::string>& commonNames() const { return mCommonNames; }
    // The end of the validity period; empty when the certificate's date cannot be read as one.
    const std::optional<Value::Date>& expirationDate() const { return mExpirationDate; }
    // SHA-256 of the DER encoding (32 bytes).
    const Value::Data& fingerprint() const { return mFingerprint; }
    // For handing to TLS and HTTP code, which take their own reference; never to be changed.
    x509_st* x509() const { return mX509.get(); }

    std::string_view className() const override { return "Certificate"; }
    // "<Certificate: <first common name>>"
    std::string description() const override;
    // Equal certificates have the same DER bytes.
    bool isEqual(const Object& other) const override;
    std::size_t hash() const override;

    // Whether this certificate chains, at the process clock's "now", to one of `anchors`. As in TLS,
    // an anchor ends a chain even when it is not self-signed, and may be this certificate itself.
    bool chainsToAnyOf(const std::vector<std::shared_ptr<const Certificate>>& anchors) const;

private:
    Certificate(X509Ptr certificate, Value::Data der, Value::Data fingerprint);

    X509Ptr mX509;
    Value::Data mDER;
    std::vector<std::string> mCommonNames;
    std::optional<Value::Date> mExpirationDate;
    Value::Data mFingerprint;
};
