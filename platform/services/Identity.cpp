#include "platform/services/Identity.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cmath>
#include <cstdint>

#include "platform/foundation/Clock.h"
#include "platform/services/CredentialStoreError.h"

namespace {

// Longer than any certificate needs, short enough that the end date stays far inside time_t.
constexpr int kMaximumValidityDays = 100 * 366;

struct ExtensionDeleter {
    void operator()(X509_EXTENSION* extension) const { X509_EXTENSION_free(extension); }
};

Identity::KeyPtr generateKey(KeyType type)
{
    switch (type) {
    case KeyType::P256: return Identity::KeyPtr(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    case KeyType::P384: return Identity::KeyPtr(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-384"));
    case KeyType::RSA2048: return Identity::KeyPtr(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<std::size_t>(2048)));
    }
    return nullptr;
}

const EVP_MD* signatureDigest(KeyType type)
{
    return type == KeyType::P384 ? EVP_sha384() : EVP_sha256();
}

bool addExtension(X509* certificate, int nid, const char* value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    std::unique_ptr<X509_EXTENSION, ExtensionDeleter> extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value));
    return extension && X509_add_ext(certificate, extension.get(), -1);
}

// A certificate of the public half of `key`, signed with `key` itself.
std::shared_ptr<const Certificate> selfSignedCertificate(EVP_PKEY* key, std::string_view commonName,
                                                         const IdentityParameters& parameters, ErrorPtr* error)
{
    auto fail = [error](std::string_view what) {
        setError(error, CredentialStoreError::fromCrypto(kCredentialStoreErrorCrypto, what));
        return nullptr;
    };
    Certificate::X509Ptr certificate(X509_new());
    if (!certificate || !X509_set_version(certificate.get(), X509_VERSION_3)) return fail("Cannot start a certificate");

    std::uint64_t serial = 0;
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&serial), sizeof serial) != 1) return fail("No random serial number");
    serial = (serial >> 1) | 1;  // positive and never zero, as serial numbers must be
    if (!ASN1_INTEGER_set_uint64(X509_get_serialNumber(certificate.get()), serial)) return fail("Cannot set the serial number");

    // Set as a UTF8String directly: the checked entry points cap common names at 64 characters,
    // which the student identities' names exceed.
    X509_NAME* name = X509_get_subject_name(certificate.get());
    if (!X509_NAME_add_entry_by_NID(name, NID_commonName, V_ASN1_UTF8STRING,
                                    reinterpret_cast<const unsigned char*>(commonName.data()),
                                    static_cast<int>(commonName.size()), -1, 0) ||
        !X509_set_issuer_name(certificate.get(), name))
        return fail("Cannot set the common name");

    const auto now = static_cast<time_t>(std::floor(Clock::current().wallNow() + Value::kReferenceDateUnixTime));
    const time_t end = now + static_cast<time_t>(parameters.validityDays) * 86400;
    if (!ASN1_TIME_set(X509_getm_notBefore(certificate.get()), now) || !ASN1_TIME_set(X509_getm_notAfter(certificate.get()), end))
        return fail("Cannot set the validity period");

    if (!X509_set_pubkey(certificate.get(), key)) return fail("Cannot set the public key");
    if (!addExtension(certificate.get(), NID_basic_constraints, "critical,CA:FALSE") ||
        !addExtension(certificate.get(), NID_subject_key_identifier, "hash"))
        return fail("Cannot add the certificate's extensions");
    if (X509_sign(certificate.get(), key, signatureDigest(parameters.keyType)) <= 0) return fail("Cannot sign the certificate");

    unsigned char* der = nullptr;
    int length = i2d_X509(certificate.get(), &der);
    if (length <= 0) return fail("Cannot encode the certificate");
    Value::Data bytes(der, der + length);
    OPENSSL_free(der);
    return Certificate::fromDER(bytes, error);
}

}  // namespace

void Identity::KeyDeleter::operator()(evp_pkey_st* key) const
{
    EVP_PKEY_free(key);
}

Identity::Identity(KeyPtr privateKey, std::shared_ptr<const Certificate> certificate)
    : mPrivateKey(std::move(privateKey)), mCertificate(std::move(certificate))
{
}

std::shared_ptr<const Identity> Identity::make(KeyPtr privateKey, std::shared_ptr<const Certificate> certificate,
                                               ErrorPtr* error)
{
    if (!privateKey || !certificate || X509_check_private_key(certificate->x509(), privateKey.get()) != 1) {
        setError(error, CredentialStoreError::fromCrypto(kCredentialStoreErrorDamagedItem, "The private key does not belong to the certificate"));
        return nullptr;
    }
    return std::shared_ptr<const Identity>(new Identity(std::move(privateKey), std::move(certificate)));
}

std::shared_ptr<const Identity> Identity::createSelfSigned(std::string_view commonName,
                                                           const IdentityParameters& parameters, ErrorPtr* error)
{
    if (commonName.empty() || commonName.size() > 1024 || !isValidUTF8(commonName) ||
        commonName.find('\0') != std::string_view::npos) {
        setError(error, CredentialStoreError::make(kCredentialStoreErrorInvalidParameter,
                                                   "A common name is 1 to 1024 bytes of UTF-8 without NUL characters."));
        return nullptr;
    }
    if (parameters.validityDays < 1 || parameters.validityDays > kMaximumValidityDays) {
        setError(error, CredentialStoreError::make(kCredentialStoreErrorInvalidParameter,
                                                   "The validity period is out of range: " + std::to_string(parameters.validityDays) + " days."));
        return nullptr;
    }
    KeyPtr key = generateKey(parameters.keyType);
    if (!key) {
        setError(error, CredentialStoreError::fromCrypto(kCredentialStoreErrorCrypto, "Cannot generate a key pair"));
        return nullptr;
    }
    std::shared_ptr<const Certificate> certificate = selfSignedCertificate(key.get(), commonName, parameters, error);
    if (!certificate) return nullptr;
    return make(std::move(key), std::move(certificate), error);
}

std::string Identity::description() const
{
    const auto& names = mCertificate->commonNames();
    return "<Identity: " + (names.empty() ? std::string() : names.front()) + ">";
}

bool Identity::isEqual(const Object& other) const
{
    const auto* identity = dynamic_cast<const Identity*>(&other);
    return identity && identity->mCertificate->isEqual(*mCertificate);
}

std::size_t Identity::hash() const
{
    return mCertificate->hash();
}
