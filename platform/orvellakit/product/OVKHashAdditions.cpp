#include "platform/orvellakit/product/OVKHashAdditions.h"

#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/foundation/HexString.h"

std::string ovk_sha1Hash(std::string_view text)
{
    std::array<std::uint8_t, 20> digest{};
    unsigned int size = 0;
    // SHA-1 of memory cannot fail short of the crypto library being unusable.
    if (!EVP_Digest(text.data(), text.size(), digest.data(), &size, EVP_sha1(), nullptr) || size != digest.size()) std::abort();
    return hexString(digest);
}
