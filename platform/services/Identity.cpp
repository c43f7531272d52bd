/*
 * Pairs a private key with its certificate, from a given pair, a newly generated self-signed one
 * or stored DER bytes. Stored bytes get a light check of their outline in fromStoredForm(); the
 * full decoding by OpenSSL waits until certificate(), privateKey() or description() needs it.
 * decodeStored() then runs it once for all threads and keeps the outcome, good or bad, for the
 * object's lifetime. Equality and hash use the certificate's bytes alone, so neither causes a
 * decoding.
 */
#include "platform/services/Identity.h"

#include <openssl/crypto.h>
#include <openssl/decoder.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/services/CredentialStoreError.h"
#include "platform/services/DERReader.h"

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
    // The size travels through a variable argument list, where OpenSSL reads a size_t; a plain int
    // would have the wrong width on 64-bit platforms.
    case KeyType::RSA2048: return Identity::KeyPtr(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<std::size_t>(2048)));
    }
    // Reached only with a value outside the enumeration; createSelfSigned() reports it like any
    // failed generation.
    return nullptr;
}

// The digest follows the curve's strength for P-384; P-256 and RSA share SHA-256.
const EVP_MD* signatureDigest(KeyType type)
{
    return type == KeyType::P384 ? EVP_sha384() : EVP_sha256();
}

bool addExtension(X509* certificate, int nid, const char* value)
{
    X509V3_CTX context;
    // The context starts uninitialised on the stack, so it has to be told that there is no
    // configuration database.
    X509V3_set_ctx_nodb(&context);
    // The certificate is both issuer and subject because it signs itself. The "hash" value is
    // computed from the subject's public key, so the key must be set before this is called.
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    std::unique_ptr<X509_EXTENSION, ExtensionDeleter> extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value));
    // X509_add_ext stores a copy, so the extension made here is still freed on return; -1 appends
    // it after those already there.
    return extension && X509_add_ext(certificate, extension.get(), -1);
}

// A certificate of the public half of `key`, signed with `key` itself.
std::shared_ptr<const Certificate> selfSignedCertificate(EVP_PKEY* key, std::string_view commonName,
                                                         const IdentityParameters& parameters, ErrorPtr* error)
{
    // Records the error and gives nullptr, which converts to the empty result, so each step can
    // report and leave in one statement.
    auto fail = [error](std::string_view what) {
        setError(error, CredentialStoreError::fromCrypto(kCredentialStoreErrorCrypto, what));
        return nullptr;
    };
    Certificate::X509Ptr certificate(X509_new());
    if (!certificate || !X509_set_version(certificate.get(), X509_VERSION_3)) return fail("Cannot start a certificate");

    std::uint64_t serial = 0;
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&serial), sizeof serial) != 1) return fail("No random serial number");
    // The shift clears the top bit and the OR sets the lowest: 0 becomes 1, and all ones become
    // 0x7FFFFFFFFFFFFFFF. 62 random bits remain.
    serial = (serial >> 1) | 1;  // positive and never zero, as serial numbers must be
    if (!ASN1_INTEGER_set_uint64(X509_get_serialNumber(certificate.get()), serial)) return fail("Cannot set the serial number");

    // Set as a UTF8String directly: the checked entry points cap common names at 64 characters,
    // which the student identities' names exceed.
    X509_NAME* name = X509_get_subject_name(certificate.get());
    // The cast to int cannot overflow, since createSelfSigned() admits at most 1024 bytes. The
    // finished subject is then copied as the issuer, so the two names are equal, as a self-signed
    // certificate needs.
    if (!X509_NAME_add_entry_by_NID(name, NID_commonName, V_ASN1_UTF8STRING,
                                    reinterpret_cast<const unsigned char*>(commonName.data()),
                                    static_cast<int>(commonName.size()), -1, 0) ||
        !X509_set_issuer_name(certificate.get(), name))
        return fail("Cannot set the common name");

    // The clock counts from the reference date, so its offset is added to get Unix time. Rounding
    // down keeps the start of validity from lying after the moment of creation.
    const auto now = static_cast<time_t>(std::floor(Clock::current().wallNow() + Value::kReferenceDateUnixTime));
    // The days are widened before the multiplication: the longest period, 36600 days, is
    // 3162240000 seconds, more than a 32-bit int holds.
    const time_t end = now + static_cast<time_t>(parameters.validityDays) * 86400;
    if (!ASN1_TIME_set(X509_getm_notBefore(certificate.get()), now) || !ASN1_TIME_set(X509_getm_notAfter(certificate.get()), end))
        return fail("Cannot set the validity period");

    if (!X509_set_pubkey(certificate.get(), key)) return fail("Cannot set the public key");
    if (!addExtension(certificate.get(), NID_basic_constraints, "critical,CA:FALSE") ||
        !addExtension(certificate.get(), NID_subject_key_identifier, "hash"))
        return fail("Cannot add the certificate's extensions");
    // Signing comes last because the signature covers the names, dates, key and extensions set
    // above; a later change would break it. X509_sign answers the signature's length, so zero or
    // less is a failure.
    if (X509_sign(certificate.get(), key, signatureDigest(parameters.keyType)) <= 0) return fail("Cannot sign the certificate");

    unsigned char* der = nullptr;
    // Given a null pointer, i2d_X509 allocates the buffer itself, which is why it is copied and
    // then released with OPENSSL_free.
    int length = i2d_X509(certificate.get(), &der);
    if (length <= 0) return fail("Cannot encode the certificate");
    Value::Data bytes(der, der + length);
    OPENSSL_free(der);
    return Certificate::fromDER(bytes, error);
}

// PrivateKeyInfo ::= SEQUENCE { version INTEGER, privateKeyAlgorithm SEQUENCE, privateKey
//     OCTET STRING, [0] attributes OPTIONAL, [1] publicKey OPTIONAL }: the outline only, so that
// a key file that is plainly damaged is refused when it is read back, not at its first use.
// Answers the contents of privateKey.
std::optional<std::span<const std::uint8_t>> privateKeyOfPrivateKeyInfo(std::span<const std::uint8_t> bytes)
{
    std::optional<DERElement> info = DERReader::onlyElement(bytes, DERReader::kSequence);
    if (!info) return std::nullopt;
    std::span<const std::uint8_t> fields = info->contents;
    std::optional<DERElement> privateKey;
    // The three required fields must come in this order. Each turn overwrites privateKey, so after
    // the last one it holds the OCTET STRING whose contents are returned.
    for (std::uint8_t tag : {DERReader::kInteger, DERReader::kSequence, DERReader::kOctetString}) {
        privateKey = DERReader::takeElement(fields);
        if (!privateKey || privateKey->tag != tag) return std::nullopt;
    }
    // [1] is primitive or constructed, as the key's encoder chose.
    for (std::uint8_t lastTag = 0; !fields.empty();) {
        std::optional<DERElement> field = DERReader::takeElement(fields);
        if (!field) return std::nullopt;
        const std::uint8_t tag = field->tag == 0x81 ? DERReader::kContext1 : field->tag;
        // Tags must rise: [0], [1] or [0] followed by [1] pass, while a repeated field or [1]
        // before [0] is refused.
        if ((tag != DERReader::kContext0 && tag != DERReader::kContext1) || tag <= lastTag) return std::nullopt;
        lastTag = tag;
    }
    // This is a view into the caller's bytes, not a copy, so it must not be used after they are
    // moved or wiped.
    return privateKey->contents;
}

// Only Differs makes fromStoredForm() refuse a pair. Unknown lets it through, and decodeStored()
// settles the question with the library's own check.
enum class KeyMatch { Matches, Differs, Unknown };

// Whether a key's public half, as its encoding carries it, is the certificate's public key (the
// contents of its bit string): an EC key carries its public point, an RSA key its modulus and
// exponent. Unknown where the encoding does not say; decoding then tells.
KeyMatch publicHalfMatches(std::span<const std::uint8_t> privateKey, std::span<const std::uint8_t> certificateKey)
{
    const auto same = [](std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) { return std::ranges::equal(a, b); };
    std::optional<DERElement> key = DERReader::onlyElement(privateKey, DERReader::kSequence);
    if (!key) return KeyMatch::Unknown;
    std::span<const std::uint8_t> fields = key->contents;
    std::optional<DERElement> version = DERReader::takeElement(fields);
    // The second field tells the kinds apart: an OCTET STRING is an EC private key, an INTEGER an
    // RSA modulus. Anything else ends as Unknown.
    std::optional<DERElement> second = version && version->tag == DERReader::kInteger ? DERReader::takeElement(fields) : std::nullopt;
    if (!second) return KeyMatch::Unknown;
    if (second->tag == DERReader::kOctetString) {
        // ECPrivateKey ::= SEQUENCE { version, privateKey OCTET STRING, [0] parameters OPTIONAL,
        //     [1] publicKey BIT STRING OPTIONAL }
        while (!fields.empty()) {
            std::optional<DERElement> field = DERReader::takeElement(fields);
            if (!field) return KeyMatch::Unknown;
            // The optional curve parameters are stepped over; only the public point matters here.
            if (field->tag != DERReader::kContext1) continue;
            std::optional<DERElement> point = DERReader::onlyElement(field->contents, DERReader::kBitString);
            if (!point) return KeyMatch::Unknown;
            // Both sides are bit string contents, so both begin with the count of unused bits. An
            // uncompressed P-256 point makes 1 + 65 = 66 bytes on each side.
            return same(point->contents, certificateKey) ? KeyMatch::Matches : KeyMatch::Differs;
        }
        return KeyMatch::Unknown;
    }
    if (second->tag == DERReader::kInteger) {
        // RSAPrivateKey ::= SEQUENCE { version, modulus, publicExponent, ... }; the certificate's
        // bit string holds no unused bits and then RSAPublicKey ::= SEQUENCE { modulus, publicExponent }.
        std::optional<DERElement> exponent = DERReader::takeElement(fields);
        // The leading byte is the bit string's count of unused bits. It must be 0, and it is
        // skipped below to reach the RSAPublicKey.
        if (!exponent || exponent->tag != DERReader::kInteger || certificateKey.empty() || certificateKey[0] != 0) return KeyMatch::Unknown;
        std::optional<DERElement> publicKey = DERReader::onlyElement(certificateKey.subspan(1), DERReader::kSequence);
        if (!publicKey) return KeyMatch::Unknown;
        std::span<const std::uint8_t> halves = publicKey->contents;
        std::optional<DERElement> modulus = DERReader::takeElement(halves);
        std::optional<DERElement> publicExponent = modulus ? DERReader::takeElement(halves) : std::nullopt;
        if (!publicExponent) return KeyMatch::Unknown;
        // Comparing bytes is enough because DER has a single encoding for each integer, including
        // the leading zero byte of a modulus whose top bit is set.
        return same(modulus->contents, second->contents) && same(publicExponent->contents, exponent->contents) ? KeyMatch::Matches
                                                                                                                : KeyMatch::Differs;
    }
    return KeyMatch::Unknown;
}

Identity::KeyPtr decodePrivateKeyInfo(const Value::Data& bytes, ErrorPtr* error)
{
    EVP_PKEY* key = nullptr;
    std::unique_ptr<OSSL_DECODER_CTX, decltype(&OSSL_DECODER_CTX_free)> context(
        OSSL_DECODER_CTX_new_for_pkey(&key, "DER", "PrivateKeyInfo", nullptr, EVP_PKEY_KEYPAIR, nullptr, nullptr),
        &OSSL_DECODER_CTX_free);
    const unsigned char* cursor = bytes.data();
    std::size_t remaining = bytes.size();
    bool decoded = context && OSSL_DECODER_from_data(context.get(), &cursor, &remaining);
    // The decoder writes the key through the pointer given to its context. Taking ownership before
    // the checks means a key that is then refused is still freed.
    Identity::KeyPtr result(key);
    // The decoder moves the cursor and lowers the remaining count, so a count above zero means
    // extra bytes after the key, which is treated as damage.
    if (!decoded || !result || remaining != 0) {
        setError(error, CredentialStoreError::fromCrypto(kCredentialStoreErrorDamagedItem, "The stored private key cannot be read"));
        return nullptr;
    }
    return result;
}

}  // namespace

void Identity::KeyDeleter::operator()(evp_pkey_st* key) const
{
    EVP_PKEY_free(key);
}

// Members are initialised in the order the class declares them, so the bytes and the date, which
// are read from the certificate, must be declared before the member that takes it by move.
Identity::Identity(KeyPtr privateKey, std::shared_ptr<const Certificate> certificate)
    : mCertificateDER(certificate->der()), mExpirationDate(certificate->expirationDate()), mPrivateKey(std::move(privateKey)),
      mCertificate(std::move(certificate))
{
    // Uses up the once flag with an empty step. Otherwise the first decodeStored() would try to
    // decode a stored key that this kind of identity does not have.
    std::call_once(mDecodeOnce, [] {});
    // Set last, with release order, so a thread that reads true with acquire order also sees the
    // members set before it.
    mDecoded.store(true, std::memory_order_release);
}

// Key and certificate stay null until decodeStored() fills them; the date is passed in so that it
// is known without decoding.
Identity::Identity(Value::Data certificateDER, Value::Data privateKeyInfoDER, std::optional<Value::Date> expirationDate)
    : mCertificateDER(std::move(certificateDER)), mExpirationDate(expirationDate), mStoredKey(std::move(privateKeyInfoDER))
{
}

Identity::~Identity()
{
    // An identity that was never decoded still holds the raw key bytes here; after decoding they
    // have already been wiped and the buffer is empty.
    if (!mStoredKey.empty()) OPENSSL_cleanse(mStoredKey.data(), mStoredKey.size());
}

std::shared_ptr<const Identity> Identity::make(KeyPtr privateKey, std::shared_ptr<const Certificate> certificate,
                                               ErrorPtr* error)
{
    // The null tests come first because the check reads through both pointers. On failure the key,
    // taken by value, is freed on return.
    if (!privateKey || !certificate || X509_check_private_key(certificate->x509(), privateKey.get()) != 1) {
        setError(error, CredentialStoreError::fromCrypto(kCredentialStoreErrorDamagedItem, "The private key does not belong to the certificate"));
        return nullptr;
    }
    return std::shared_ptr<const Identity>(new Identity(std::move(privateKey), std::move(certificate)));
}

std::shared_ptr<const Identity> Identity::fromStoredForm(Value::Data certificateDER, Value::Data privateKeyInfoDER, ErrorPtr* error)
{
    // Every refusal wipes the key bytes held by this call before their memory is released, then
    // reports a damaged item with the cause, if there is one.
    auto refuse = [&](std::string text, ErrorPtr cause = nullptr) -> std::shared_ptr<const Identity> {
        OPENSSL_cleanse(privateKeyInfoDER.data(), privateKeyInfoDER.size());
        setError(error, CredentialStoreError::make(kCredentialStoreErrorDamagedItem, std::move(text), std::move(cause)));
        return nullptr;
    };
    std::optional<std::span<const std::uint8_t>> privateKey = privateKeyOfPrivateKeyInfo(privateKeyInfoDER);
    if (!privateKey) return refuse("The stored private key cannot be read.");
    std::optional<Certificate::Outline> outline = Certificate::outlineOfDER(certificateDER);
    // Without an outline the halves are not compared here, and Unknown is not a refusal; both
    // cases are left to decodeStored().
    if (outline && publicHalfMatches(*privateKey, outline->publicKey) == KeyMatch::Differs)
        return refuse("The private key does not belong to the certificate.");
    std::optional<Value::Date> expiry = outline ? outline->expirationDate : std::nullopt;
    if (!expiry) {
        // Not readable without the library: the library's reading holds.
        ErrorPtr failure;
        // This certificate serves only to prove the bytes readable and to give the date. It is
        // dropped afterwards, and decodeStored() parses the bytes again.
        std::shared_ptr<const Certificate> certificate = Certificate::fromDER(certificateDER, &failure);
        if (!certificate) return refuse("The stored certificate cannot be read.", failure);
        expiry = certificate->expirationDate();
    }
    // The bytes are moved only now, because the view in privateKey points into them and was needed
    // for the comparison.
    return std::shared_ptr<const Identity>(new Identity(std::move(certificateDER), std::move(privateKeyInfoDER), expiry));
}

bool Identity::decodeStored(ErrorPtr* error) const
{
    // Threads that come during the decoding wait here for its end. Afterwards the members no
    // longer change, so they are read without a lock.
    std::call_once(mDecodeOnce, [this] {
        ErrorPtr failure;
        std::shared_ptr<const Certificate> certificate = Certificate::fromDER(mCertificateDER, &failure);
        // The key is not tried when the certificate fails, so the failure keeps the first cause.
        KeyPtr key = certificate ? decodePrivateKeyInfo(mStoredKey, &failure) : nullptr;
        // The encoded key is wiped whether or not it could be decoded. No second attempt is
        // possible after this, which is why the failure is stored below.
        OPENSSL_cleanse(mStoredKey.data(), mStoredKey.size());
        mStoredKey = Value::Data();
        // This also covers the pairs whose halves fromStoredForm() could not compare.
        if (key && X509_check_private_key(certificate->x509(), key.get()) != 1) {
            failure = CredentialStoreError::fromCrypto(kCredentialStoreErrorDamagedItem, "The private key does not belong to the certificate");
            key.reset();
        }
        if (key) {
            // Certificate and key are set together or not at all, so testing the certificate alone
            // below tells the outcome for both.
            mCertificate = std::move(certificate);
            mPrivateKey = std::move(key);
        } else {
            mDecodeFailure = CredentialStoreError::make(kCredentialStoreErrorDamagedItem, "The stored identity cannot be decoded.", failure);
            Log::general().error("The stored identity expiring %{public}@ cannot be decoded: %{public}@",
                                 mExpirationDate ? Value(*mExpirationDate) : Value(), mDecodeFailure);
        }
        mDecoded.store(true, std::memory_order_release);
    });
    // Each call after a failed decoding reports the same stored error; the log line is written
    // only once.
    if (!mCertificate) setError(error, mDecodeFailure);
    return mCertificate != nullptr;
}

// The reference is to a member and lives as long as the identity. It holds an empty pointer when
// the stored form could not be decoded, so callers must test it.
const std::shared_ptr<const Certificate>& Identity::certificate() const
{
    decodeStored(nullptr);
    return mCertificate;
}

// The identity keeps ownership: the caller must neither free the key nor use it after the identity
// is gone. Null when decoding failed.
evp_pkey_st* Identity::privateKey() const
{
    decodeStored(nullptr);
    return mPrivateKey.get();
}

std::shared_ptr<const Identity> Identity::createSelfSigned(std::string_view commonName,
                                                           const IdentityParameters& parameters, ErrorPtr* error)
{
    // The limit counts bytes, not characters: a name of two-byte letters may have 512 of them.
    // Both parameter checks run before the costly key generation.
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
    // The key is only lent for signing; it is handed over to make() afterwards, which checks once
    // more that the two belong together.
    std::shared_ptr<const Certificate> certificate = selfSignedCertificate(key.get(), commonName, parameters, error);
    if (!certificate) return nullptr;
    return make(std::move(key), std::move(certificate), error);
}

std::string Identity::description() const
{
    // Describing a stored identity may be what first decodes it, with the cost and the possible
    // log line of that. A certificate without a common name gives "<Identity: >".
    const std::shared_ptr<const Certificate>& certificate = this->certificate();
    if (!certificate) return "<Identity: damaged>";
    const auto& names = certificate->commonNames();
    return "<Identity: " + (names.empty() ? std::string() : names.front()) + ">";
}

// Comparing the encoded certificates lets a stored identity equal a newly made one, decoded or
// not. An object of another class fails the cast and is unequal.
bool Identity::isEqual(const Object& other) const
{
    const auto* identity = dynamic_cast<const Identity*>(&other);
    return identity && identity->mCertificateDER == mCertificateDER;
}

// Hashes the same bytes that isEqual() compares, so equal identities have equal hashes, before and
// after decoding.
std::size_t Identity::hash() const
{
    return std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(mCertificateDER.data()), mCertificateDER.size()));
}
