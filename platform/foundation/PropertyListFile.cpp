#include "platform/foundation/PropertyListFile.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/foundation/PropertyList.h"

namespace {

ErrorPtr fileError(PropertyListFile::ErrorCode code, const std::string& description, ErrorPtr underlying)
{
    return Error::wrapping(std::string(PropertyListFile::kErrorDomain), code, std::move(underlying),
                           {{std::string(kErrorLocalizedDescriptionKey), Value(description)}});
}

std::string quoted(const std::filesystem::path& path)
{
    return "\"" + path.string() + "\"";
}

// The system's reason for a failed file operation, without the path the caller names already.
std::string reason(const Error& posixError)
{
    return std::string(std::strerror(static_cast<int>(posixError.code()))) + ".";
}

} // namespace

std::optional<Value> PropertyListFile::read(const std::filesystem::path& path, ErrorPtr* error)
{
    ErrorPtr cause;
    std::optional<std::vector<std::uint8_t>> bytes = AtomicFile::read(path, kMaximumSize, &cause);
    if (!bytes) {
        if (cause->code() == ENOENT) {
            setError(error, fileError(kErrorMissing, "The property list file " + quoted(path) + " does not exist.", cause));
        } else {
            setError(error, fileError(kErrorUnreadable, "The property list file " + quoted(path) + " could not be read: " +
                                                            reason(*cause), cause));
        }
        return std::nullopt;
    }
    std::optional<Value> value = PropertyList::read(*bytes, &cause);
    if (!value) {
        setError(error, fileError(kErrorMalformed, "The file " + quoted(path) + " is not a valid property list: " +
                                                       (cause ? cause->localizedDescription() : "unknown reason."), cause));
        return std::nullopt;
    }
    return value;
}

bool PropertyListFile::write(const std::filesystem::path& path, const Value& value, mode_t permissions, ErrorPtr* error)
{
    ErrorPtr cause;
    std::optional<std::vector<std::uint8_t>> bytes = PropertyList::writeBinary(value, &cause);
    if (!bytes) {
        setError(error, fileError(kErrorNotSerializable, "The value for " + quoted(path) + " cannot be stored as a property list: " +
                                                             (cause ? cause->localizedDescription() : "unknown reason."), cause));
        return false;
    }
    if (!AtomicFile::write(path, *bytes, permissions, &cause)) {
        setError(error, fileError(kErrorUnwritable, "The property list file " + quoted(path) + " could not be written: " +
                                                        reason(*cause), cause));
        return false;
    }
    return true;
}
