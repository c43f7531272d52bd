#include "platform/services/Certificate.h"

#include <openssl/asn1.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <climits>
#include <functional>
#include <string_view>

#include "platform/services/CredentialStoreError.h"

namespace {

struct ASN1TimeDeleter {
    void operator()(ASN1_TIME* time) const { ASN1_TIME_free(time); }
};

std::vector<std::string> subjectCommonNames(const X509* certificate)
{
    std::vector<std::string> names;
    const X509_NAME* subject = X509_get_subject_name(certificate);
    for (int index = X509_NAME_get_index_by_NID(subject, NID_commonName, -1); index >= 0;
         index = X509_NAME_get_index_by_NID(subject, NID_commonName, index)) {
        const ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index));
        unsigned char* utf8 = nullptr;
        int length = ASN1_STRING_to_UTF8(&utf8, value);
        if (length < 0) continue;  // a name in an encoding that does not convert is no name we can match
        std::string name(reinterpret_cast<const char*>(utf8), static_cast<std::size_t>(length));
        OPENSSL_free(utf8);
        if (isValidUTF8(name)) names.push_back(std::move(name));
    }
    return names;
}

std::optional<Value::Date> notAfterDate(const X509* certificate)
{
    std::unique_ptr<ASN1_TIME, ASN1TimeDeleter> reference(ASN1_TIME_set(nullptr, static_cast<time_t>(Value::kReferenceDateUnixTime)));
    int days = 0;
    int seconds = 0;
    if (!reference || !ASN1_TIME_diff(&days, &seconds, reference.get(), X509_get0_notAfter(certificate))) return std::nullopt;
    return Value::Date{static_cast<double>(days) * 86400.0 + static_cast<double>(seconds)};
}

}  // namespace

void Certificate::X509Deleter::operator()(x509_st* certificate) const
{
    X509_free(certificate);
}

std::shared_ptr<const Certificate> Certificate::fromDER(std::span<const std::uint8_t> der, ErrorPtr* error)
{
    if (der.empty() || der.size() > static_cast<std::size_t>(LONG_MAX)) {
        setError(error, CredentialStoreError::make(kCredentialStoreErrorInvalidCertificate, "The certificate data is empty or too large."));
        return nullptr;
    }
    const unsigned char* cursor = der.data();
    X509Ptr certificate(d2i_X509(nullptr, &cursor, static_cast<long>(der.size())));
    if (!certificate) {
        setError(error, CredentialStoreError::fromCrypto(kCredentialStoreErrorInvalidCertificate, "The data is not a DER-encoded certificate"));
        return nullptr;
    }
    if (cursor != der.data() + der.size()) {
        setError(error, CredentialStoreError::make(kCredentialStoreErrorInvalidCertificate, "The certificate data has bytes after the certificate."));
        return nullptr;
    }
    // Re-encoding gives the canonical bytes, so that fingerprints and equality do not depend on
    // how the sender spelled the certificate.
    unsigned char* encoded = nullptr;
    int length = i2d_X509(certificate.get(), &encoded);
    if (length <= 0) {
        setError(error, CredentialStoreError::fromCrypto(kCredentialStoreErrorInvalidCertificate, "The certificate cannot be encoded"));
        return nullptr;
    }
    Value::Data canonical(encoded, encoded + length);
    OPENSSL_free(encoded);
    Value::Data fingerprint(EVP_MAX_MD_SIZE);
    unsigned int size = 0;
    if (!EVP_Digest(canonical.data(), canonical.size(), fingerprint.data(), &size, EVP_sha256(), nullptr)) {
        setError(error, CredentialStoreError::fromCrypto(kCredentialStoreErrorCrypto, "The certificate's fingerprint cannot be computed"));
        return nullptr;
    }
    fingerprint.resize(size);
    return std::shared_ptr<const Certificate>(new Certificate(std::move(certificate), std::move(canonical), std::move(fingerprint)));
}

Certificate::Certificate(X509Ptr certificate, Value::Data der, Value::Data fingerprint)
    : mX509(std::move(certificate)), mDER(std::move(der)), mCommonNames(subjectCommonNames(mX509.get())),
      mExpirationDate(notAfterDate(mX509.get())), mFingerprint(std::move(fingerprint))
{
}

std::string Certificate::description() const
{
    return "<Certificate: " + (mCommonNames.empty() ? std::string() : mCommonNames.front()) + ">";
}

bool Certificate::isEqual(const Object& other) const
{
    const auto* certificate = dynamic_cast<const Certificate*>(&other);
    return certificate && certificate->mDER == mDER;
}

std::size_t Certificate::hash() const
{
    return std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(mDER.data()), mDER.size()));
}
