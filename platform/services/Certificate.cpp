/*
 * Turns DER bytes into a certificate object, with a lighter path that reads just the expiry and
 * public key. fromDER lets OpenSSL parse the bytes, refuses trailing data and any spelling but
 * DER, takes a SHA-256 fingerprint and hands all of it to the constructor, which reads the common
 * names and expiry once. Equality and hash then rest on the kept bytes. outlineOfDER instead walks
 * the encoding through DERReader without building an OpenSSL object. chainsToAnyOf verifies
 * against given anchors at the time that Clock tells.
 */
#include "platform/services/Certificate.h"

#include <openssl/asn1.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <string_view>

#include "platform/foundation/Clock.h"
#include "platform/services/CredentialStoreError.h"
#include "platform/services/DERReader.h"

namespace {

struct ASN1TimeDeleter {
    void operator()(ASN1_TIME* time) const { ASN1_TIME_free(time); }
};

std::vector<std::string> subjectCommonNames(const X509* certificate)
{
    std::vector<std::string> names;
    const X509_NAME* subject = X509_get_subject_name(certificate);
    // Passing the last index back makes the search go on after it, so a subject with several
    // common names yields them in order, and one without yields an empty list.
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

// The difference from the reference date comes as whole days and leftover seconds of the same
// sign: 1 day and 43200 seconds become 129600.0. None when the expiry cannot be read.
std::optional<Value::Date> notAfterDate(const X509* certificate)
{
    std::unique_ptr<ASN1_TIME, ASN1TimeDeleter> reference(ASN1_TIME_set(nullptr, static_cast<time_t>(Value::kReferenceDateUnixTime)));
    int days = 0;
    int seconds = 0;
    if (!reference || !ASN1_TIME_diff(&days, &seconds, reference.get(), X509_get0_notAfter(certificate))) return std::nullopt;
    return Value::Date{static_cast<double>(days) * 86400.0 + static_cast<double>(seconds)};
}

// Definite lengths in their shortest form at every level built of other values. The crypto
// library reads indefinite and padded lengths too; DER allows neither.
bool hasDERLengths(std::span<const std::uint8_t> bytes, int depth = 0)
{
    // Far deeper than any certificate nests; the library has refused deeper input already.
    constexpr int kMaximumDepth = 64;
    if (depth > kMaximumDepth) return false;
    std::size_t at = 0;
    while (at < bytes.size()) {
        const bool constructed = (bytes[at] & 0x20) != 0;
        if ((bytes[at++] & 0x1f) == 0x1f) {  // a tag number in the bytes that follow
            while (at < bytes.size() && (bytes[at] & 0x80)) ++at;
            // Steps over the last byte of the tag number, whose high bit is clear. If the input
            // ended before it, the position lands past the end and the next check refuses it.
            ++at;
        }
        if (at >= bytes.size()) return false;
        std::size_t length = bytes[at++];
        if (length == 0x80) return false;  // indefinite
        if (length > 0x80) {
            const std::size_t count = length & 0x7f;
            // The count is checked before the first length byte is read. A leading zero is
            // padding: 82 01 00 reads as 256, but 82 00 90 is refused, as is 81 7f further down,
            // because 127 fits the short form.
            if (count > sizeof(std::size_t) || count > bytes.size() - at || bytes[at] == 0) return false;
            length = 0;
            for (std::size_t i = 0; i < count; ++i) length = length << 8 | bytes[at++];
            if (length < 0x80) return false;  // fits the short form
        }
        // Compared with what is left, since at + length could wrap around for a huge length.
        if (length > bytes.size() - at) return false;
        if (constructed && !hasDERLengths(bytes.subspan(at, length), depth + 1)) return false;
        at += length;
    }
    return true;
}

// Whether `der` is the one DER spelling of what the library read from it. The library keeps the
// signed part as it was spelled, so it is encoded afresh on a copy: the copy's whole encoding
// then differs from the input wherever the input is not DER.
bool isDistinguishedEncoding(const X509* certificate, std::span<const std::uint8_t> der)
{
    if (!hasDERLengths(der)) return false;
    // The fresh encoding is forced on a duplicate because a signature is checked over the signed
    // bytes as received, which the original must keep.
    Certificate::X509Ptr copy(X509_dup(certificate));
    if (!copy || i2d_re_X509_tbs(copy.get(), nullptr) <= 0) return false;
    unsigned char* encoded = nullptr;
    const int length = i2d_X509(copy.get(), &encoded);
    const bool same = length > 0 && std::equal(der.begin(), der.end(), encoded, encoded + length);
    OPENSSL_free(encoded);
    return same;
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
std::int64_t daysSinceUnixEpoch(std::int64_t year, unsigned month, unsigned day)
{
    // Years are counted from March, so that the leap day comes last and does not shift the months
    // before it. 1970-01-01 becomes year 1969: era 4, year 369 of it, day 306, thus 584388 +
    // 135080 - 719468 = 0.
    year -= month <= 2;
    // Rounds down for negative years too: year -1 belongs to era -1, where plain division would
    // give 0.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    // With March as month 0, (153 * m + 2) / 5 is the number of days before month m: 0, 31, 61 and
    // so on.
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

// A UTCTime ("YYMMDDHHMMSSZ", 1950 to 2049) or GeneralizedTime ("YYYYMMDDHHMMSSZ"), as a
// certificate's validity spells them.
std::optional<Value::Date> validityTime(const DERElement& time)
{
    const std::string_view text(reinterpret_cast<const char*>(time.contents.data()), time.contents.size());
    const std::size_t yearDigits = time.tag == DERReader::kUTCTime ? 2 : time.tag == DERReader::kGeneralizedTime ? 4 : 0;
    // The eleven characters after the year are five two-digit fields and the Z, so 13 or 15 in
    // all. The lambda below relies on this length, as it does not check for the end itself.
    if (!yearDigits || text.size() != yearDigits + 11 || text.back() != 'Z') return std::nullopt;
    std::size_t at = 0;
    auto number = [&](std::size_t digits) -> std::optional<unsigned> {
        unsigned value = 0;
        for (std::size_t end = at + digits; at < end; ++at) {
            if (text[at] < '0' || text[at] > '9') return std::nullopt;
            value = value * 10 + static_cast<unsigned>(text[at] - '0');
        }
        return value;
    };
    const auto year = number(yearDigits);
    // Each call moves the position on, and declarators are initialized left to right, so their
    // order here must be the order of the fields.
    const auto month = number(2), day = number(2), hour = number(2), minute = number(2), second = number(2);
    if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
    // A two-digit 49 is 2049 and 50 is 1950.
    const std::int64_t fullYear = yearDigits == 2 ? (*year < 50 ? 2000 + *year : 1900 + *year) : *year;
    const bool leap = (fullYear % 4 == 0 && fullYear % 100 != 0) || fullYear % 400 == 0;
    constexpr unsigned kDaysInMonth[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month is tested before it indexes the table. February gets one more day in a leap year;
    // hour 24 and a leap second's 60 are refused.
    if (*month < 1 || *month > 12 || *day < 1 || *day > kDaysInMonth[*month - 1] + (*month == 2 && leap) || *hour > 23 ||
        *minute > 59 || *second > 59)
        return std::nullopt;
    const std::int64_t unixTime = daysSinceUnixEpoch(fullYear, *month, *day) * 86400 + *hour * 3600 + *minute * 60 + *second;
    return Value::Date{static_cast<double>(unixTime) - Value::kReferenceDateUnixTime};
}

}  // namespace

std::optional<Certificate::Outline> Certificate::outlineOfDER(std::span<const std::uint8_t> der)
{
    // Certificate ::= SEQUENCE { tbsCertificate SEQUENCE { [0] version OPTIONAL, serialNumber,
    //     signature, issuer, validity SEQUENCE { notBefore, notAfter }, subject,
    //     subjectPublicKeyInfo SEQUENCE { algorithm SEQUENCE, subjectPublicKey BIT STRING }, ... }, ... }
    std::optional<DERElement> certificate = DERReader::onlyElement(der, DERReader::kSequence);
    std::optional<DERElement> toBeSigned = certificate ? DERReader::takeElement(certificate->contents) : std::nullopt;
    if (!toBeSigned || toBeSigned->tag != DERReader::kSequence) return std::nullopt;
    // Each takeElement moves its span past the element it returns, so the calls must follow the
    // order of the fields. What comes after the key, or after the signed part, is not looked at.
    std::span<const std::uint8_t> fields = toBeSigned->contents;
    std::optional<DERElement> field = DERReader::takeElement(fields);
    if (field && field->tag == DERReader::kContext0) field = DERReader::takeElement(fields);
    if (!field || field->tag != DERReader::kInteger) return std::nullopt;
    std::optional<DERElement> sequences[5];  // the signature's algorithm, issuer, validity, subject, key
    for (auto& sequence : sequences) {
        sequence = DERReader::takeElement(fields);
        if (!sequence || sequence->tag != DERReader::kSequence) return std::nullopt;
    }
    std::span<const std::uint8_t> validity = sequences[2]->contents;
    std::optional<DERElement> notBefore = DERReader::takeElement(validity);
    std::optional<DERElement> notAfter = notBefore ? DERReader::takeElement(validity) : std::nullopt;
    if (!notAfter || !validity.empty()) return std::nullopt;
    std::span<const std::uint8_t> keyInfo = sequences[4]->contents;
    std::optional<DERElement> algorithm = DERReader::takeElement(keyInfo);
    std::optional<DERElement> key = algorithm ? DERReader::takeElement(keyInfo) : std::nullopt;
    if (!key || algorithm->tag != DERReader::kSequence || key->tag != DERReader::kBitString || !keyInfo.empty()) return std::nullopt;
    // An expiry that cannot be read leaves the date empty but still returns the outline, so a
    // caller that wants the key gets it.
    return Outline{validityTime(*notAfter), key->contents};
}

std::optional<Value::Date> Certificate::expirationDateOfDER(std::span<const std::uint8_t> der)
{
    std::optional<Outline> outline = outlineOfDER(der);
    return outline ? outline->expirationDate : std::nullopt;
}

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
    // The parser moves the cursor past what it read, so a cursor short of the end means extra
    // bytes.
    if (cursor != der.data() + der.size()) {
        setError(error, CredentialStoreError::make(kCredentialStoreErrorInvalidCertificate, "The certificate data has bytes after the certificate."));
        return nullptr;
    }
    // Only the DER spelling is taken, so that the bytes kept, stored, sent and fingerprinted are
    // the ones given, and one certificate cannot pass as two under two spellings.
    if (!isDistinguishedEncoding(certificate.get(), der)) {
        setError(error, CredentialStoreError::make(kCredentialStoreErrorInvalidCertificate, "The certificate data is not in DER form."));
        return nullptr;
    }
    Value::Data bytes(der.begin(), der.end());
    Value::Data fingerprint(EVP_MAX_MD_SIZE);
    unsigned int size = 0;
    if (!EVP_Digest(bytes.data(), bytes.size(), fingerprint.data(), &size, EVP_sha256(), nullptr)) {
        setError(error, CredentialStoreError::fromCrypto(kCredentialStoreErrorCrypto, "The certificate's fingerprint cannot be computed"));
        return nullptr;
    }
    fingerprint.resize(size);
    return std::shared_ptr<const Certificate>(new Certificate(std::move(certificate), std::move(bytes), std::move(fingerprint)));
}

// The names and the date are read from mX509, since the parameter has been moved from by then;
// mX509 must therefore be declared before them in the class.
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
    // As fromDER takes one spelling per certificate, comparing bytes compares certificates; hash()
    // covers the same bytes, so equal certificates have equal hashes.
    return certificate && certificate->mDER == mDER;
}

std::size_t Certificate::hash() const
{
    return std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(mDER.data()), mDER.size()));
}

bool Certificate::chainsToAnyOf(const std::vector<std::shared_ptr<const Certificate>>& anchors) const
{
    X509_STORE* store = X509_STORE_new();
    X509_STORE_CTX* context = X509_STORE_CTX_new();
    bool ready = store && context;
    bool anyAnchor = false;
    for (const auto& anchor : anchors) {
        // A null anchor is skipped; after a failed add the rest are passed over and the answer is
        // false.
        if (!ready || !anchor) continue;
        ready = X509_STORE_add_cert(store, anchor->x509()) == 1;
        anyAnchor = true;
    }
    bool chains = false;
    // No extra certificates are supplied, so each issuer on the way up must be among the anchors.
    // Without an anchor nothing is verified and the answer is false.
    if (ready && anyAnchor && X509_STORE_CTX_init(context, store, mX509.get(), nullptr) == 1) {
        X509_VERIFY_PARAM* parameters = X509_STORE_CTX_get0_param(context);
        // Lets the chain end at an anchor that is not self-signed, such as an intermediate
        // authority.
        X509_VERIFY_PARAM_set_flags(parameters, X509_V_FLAG_PARTIAL_CHAIN);
        // Clock counts from the reference date and OpenSSL from 1970, hence the sum. Validity is
        // judged at this time rather than at OpenSSL's own reading of the system time.
        X509_VERIFY_PARAM_set_time(parameters, static_cast<time_t>(std::floor(Clock::current().wallNow() + Value::kReferenceDateUnixTime)));
        chains = X509_verify_cert(context) == 1;
    }
    // The context refers to the store without owning it, so it is freed first.
    if (context) X509_STORE_CTX_free(context);
    if (store) X509_STORE_free(store);
    return chains;
}
