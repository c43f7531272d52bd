/*
 * Reads the session settings from the environment and describes client credentials.
 * fromEnvironment() starts from the defaults and replaces a field only when its variable is not
 * empty. The first value that is not valid ends the reading with an error and no configuration, so
 * a caller never gets a half-applied one.
 */
#include "platform/services/HTTPSService.h"

#include <cstdlib>

namespace {

constexpr std::string_view kTrustStoreVariable = "LEARNERD_HTTPS_TRUST_STORE";
constexpr std::string_view kMinimumTLSVersionVariable = "LEARNERD_HTTPS_MINIMUM_TLS_VERSION";

// An unset variable gives an empty view, so unset and empty look alike to the caller. The view
// points into the environment itself and holds only until that variable is changed.
std::string_view environmentValue(std::string_view name)
{
    const char* value = std::getenv(std::string(name).c_str());
    return value ? std::string_view(value) : std::string_view();
}

ErrorPtr settingError(std::string_view variable, std::string_view value, std::string_view expected)
{
    return Error::make("HTTPSSettings", 1,
                       {{std::string(kErrorLocalizedDescriptionKey),
                         Value(std::string(variable) + " is \"" + std::string(value) + "\"; expected " + std::string(expected))}});
}

}  // namespace

std::optional<HTTPSSessionConfiguration> HTTPSSessionConfiguration::fromEnvironment(ErrorPtr* error)
{
    HTTPSSessionConfiguration configuration;
    if (std::string_view path = environmentValue(kTrustStoreVariable); !path.empty()) {
        // Only the form of the path is tested; whether the file exists is not looked at here.
        if (path.front() != '/') {
            setError(error, settingError(kTrustStoreVariable, path, "an absolute path"));
            return std::nullopt;
        }
        configuration.trustStorePath = std::filesystem::path(path);
    }
    if (std::string_view version = environmentValue(kMinimumTLSVersionVariable); !version.empty()) {
        // The match is exact: "1.2" is taken, while "1.20" or "TLS1.2" ends in the error below.
        if (version == "1.0")
            configuration.minimumTLSVersion = TLSVersion::TLS1_0;
        else if (version == "1.1")
            configuration.minimumTLSVersion = TLSVersion::TLS1_1;
        else if (version == "1.2")
            configuration.minimumTLSVersion = TLSVersion::TLS1_2;
        else if (version == "1.3")
            configuration.minimumTLSVersion = TLSVersion::TLS1_3;
        else {
            setError(error, settingError(kMinimumTLSVersionVariable, version, "1.0, 1.1, 1.2 or 1.3"));
            return std::nullopt;
        }
    }
    return configuration;
}

std::string HTTPSClientCredential::description() const
{
    return "<HTTPSClientCredential: " + (mIdentity ? mIdentity->description() : std::string("no identity")) + ">";
}
