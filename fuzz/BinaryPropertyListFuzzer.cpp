#include <cstdlib>

#include "platform/foundation/PropertyList.h"

// Whatever the bytes, reading must not crash; whatever it reads must write and read back the same.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::optional<Value> value = PropertyList::readBinary({data, size});
    if (!value) return 0;
    std::optional<std::vector<std::uint8_t>> written = PropertyList::writeBinary(*value);
    if (!written) std::abort();
    std::optional<Value> back = PropertyList::readBinary(*written);
    if (!back) std::abort();
    // A real read from the input may be a NaN, which equals nothing; the bytes written from the
    // value read back must then match bit for bit.
    if (!(*back == *value) && PropertyList::writeBinary(*back) != written) std::abort();
    return 0;
}
