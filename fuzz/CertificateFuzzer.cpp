#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/foundation/Value.h"
#include "platform/services/Certificate.h"

// Bytes as a peer or a damaged file would hand them over. Reading must not crash, and a refusal
// always says why. Only DER reads, so a certificate that reads keeps exactly the bytes given; it
// has a SHA-256 fingerprint and names that are valid UTF-8, and its bytes read again to an equal
// certificate with the same names, date and fingerprint.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ErrorPtr error;
    std::shared_ptr<const Certificate> certificate = Certificate::fromDER(std::span(data, size), &error);
    if (!certificate) {
        if (!error) std::abort();
        return 0;
    }
    if (error || certificate->fingerprint().size() != 32 || !certificate->x509()) std::abort();
    if (!std::equal(certificate->der().begin(), certificate->der().end(), data, data + size)) std::abort();
    for (const std::string& name : certificate->commonNames())
        if (!isValidUTF8(name)) std::abort();
    if (!isValidUTF8(certificate->description())) std::abort();

    std::shared_ptr<const Certificate> again = Certificate::fromDER(certificate->der(), &error);
    if (!again || !again->isEqual(*certificate) || again->hash() != certificate->hash()) std::abort();
    if (again->der() != certificate->der() || again->fingerprint() != certificate->fingerprint()) std::abort();
    if (again->commonNames() != certificate->commonNames() || again->expirationDate() != certificate->expirationDate()) std::abort();
    return 0;
}
