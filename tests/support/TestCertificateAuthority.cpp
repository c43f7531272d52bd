/*
 * Makes P-256 identities with OpenSSL, all through makeIdentity(): without an issuer it yields the
 * self-signed authority kept in mIdentity, and with one it yields an end-entity identity signed by
 * that authority's key. Each certificate is built in memory, signed, encoded as DER and parsed
 * back into the project's own types. Failures to create, extend, sign or wrap one are thrown as
 * exceptions.
 */
#include "support/TestCertificateAuthority.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "platform/foundation/Clock.h"

namespace {

// The context tells OpenSSL which certificates to consult when a value is derived, such as "hash",
// which is computed from the subject's public key. X509_add_ext copies the extension, so it is
// freed here either way.
bool addExtension(X509* certificate, X509* issuer, int nid, const char* value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (!extension) return false;
    const bool added = X509_add_ext(certificate, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    return added;
}

// A certificate of `key` for `commonName`, signed with `issuerKey` under `issuer`'s name (itself
// when there is no issuer).
std::shared_ptr<const Identity> makeIdentity(std::string_view commonName, const Identity* issuer)
{
    Identity::KeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    Certificate::X509Ptr certificate(X509_new());
    if (!key || !certificate) throw std::runtime_error("no key or certificate");
    X509_set_version(certificate.get(), X509_VERSION_3);
    std::uint64_t serial = 0;
    RAND_bytes(reinterpret_cast<unsigned char*>(&serial), sizeof serial);
    // Clears the top bit and sets the lowest, so the serial is positive and never zero: a random 0
    // becomes 1, and all ones become 0x7FFFFFFFFFFFFFFF.
    ASN1_INTEGER_set_uint64(X509_get_serialNumber(certificate.get()), (serial >> 1) | 1);
    X509_NAME* name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_NID(name, NID_commonName, V_ASN1_UTF8STRING, reinterpret_cast<const unsigned char*>(commonName.data()),
                               static_cast<int>(commonName.size()), -1, 0);
    // For the authority this is the certificate itself, so its subject must be filled in before it
    // is copied as the issuer name.
    X509* issuerCertificate = issuer ? issuer->certificate()->x509() : certificate.get();
    X509_set_issuer_name(certificate.get(), X509_get_subject_name(issuerCertificate));
    // From a minute before "now", so that a peer's clock a little behind still takes it.
    const auto now = static_cast<time_t>(std::floor(Clock::current().wallNow() + Value::kReferenceDateUnixTime));
    ASN1_TIME_set(X509_getm_notBefore(certificate.get()), now - 60);
    ASN1_TIME_set(X509_getm_notAfter(certificate.get()), now + 365 * 86400);
    // The key has to be in place before the subject key identifier is hashed from it below.
    X509_set_pubkey(certificate.get(), key.get());
    const bool authority = issuer == nullptr;
    if (!addExtension(certificate.get(), issuerCertificate, NID_basic_constraints, authority ? "critical,CA:TRUE" : "critical,CA:FALSE") ||
        !addExtension(certificate.get(), issuerCertificate, NID_key_usage,
                      authority ? "critical,keyCertSign,cRLSign,digitalSignature" : "critical,digitalSignature") ||
        !addExtension(certificate.get(), issuerCertificate, NID_subject_key_identifier, "hash"))
        throw std::runtime_error("cannot add the extensions");
    // Signing comes after every field and extension is set, because the signature covers them all.
    if (X509_sign(certificate.get(), issuer ? issuer->privateKey() : key.get(), EVP_sha256()) <= 0) throw std::runtime_error("cannot sign");
    unsigned char* der = nullptr;
    // Given a null pointer, i2d_X509 allocates the buffer itself, which is why it is released with
    // OPENSSL_free.
    const int length = i2d_X509(certificate.get(), &der);
    Value::Data bytes(der, der + length);
    OPENSSL_free(der);
    ErrorPtr error;
    auto made = Identity::make(std::move(key), Certificate::fromDER(bytes, &error), &error);
    if (!made) throw std::runtime_error("cannot make the identity: " + (error ? error->description() : std::string()));
    return made;
}

}  // namespace

TestCertificateAuthority::TestCertificateAuthority(std::string_view commonName) : mIdentity(makeIdentity(commonName, nullptr)) {}

std::shared_ptr<const Identity> TestCertificateAuthority::issue(std::string_view commonName) const
{
    return makeIdentity(commonName, mIdentity.get());
}
