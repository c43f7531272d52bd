#include "platform/foundation/LogArgument.h"

#include <charconv>
#include <cinttypes>
#include <cstdio>

#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

namespace {

std::string addressText(const void* address)
{
    char text[2 + 2 * sizeof(std::uintptr_t) + 1];
    std::snprintf(text, sizeof text, "0x%" PRIxPTR, reinterpret_cast<std::uintptr_t>(address));
    return text;
}

}  // namespace

const void* LogArgument::address() const
{
    switch (kind()) {
    case Kind::Object: return objectValue();
    case Kind::Pointer: return std::get<const void*>(mStorage);
    default: return nullptr;
    }
}

std::string LogArgument::naturalForm() const
{
    switch (kind()) {
    case Kind::Null: return "(null)";
    case Kind::Signed: return std::to_string(signedValue());
    case Kind::Unsigned: return std::to_string(unsignedValue());
    case Kind::Real: {
        char text[64];
        const auto result = std::to_chars(text, text + sizeof text, realValue());
        return std::string(text, result.ptr);
    }
    case Kind::String: return std::string(stringValue());
    case Kind::Object: return objectValue()->description();
    case Kind::Value: return valueValue()->description();
    case Kind::Pointer: return addressText(address());
    }
    return {};
}

std::string LogArgument::publicForm() const
{
    return kind() == Kind::Object ? objectValue()->publicDescription() : naturalForm();
}
