#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/foundation/Error.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"
#include "platform/services/simulated/SimulatedAlertService.h"
#include "platform/services/simulated/SimulatedProfileConnection.h"
#include "platform/services/simulated/SimulatedUserManager.h"

// The tablet learnerd runs on, simulated: the device services with no Linux counterpart, made
// from a property-list description (docs/simulated-tablet.md gives its format). Unknown keys are
// ignored, so that a description can carry what later services read; a known key of the wrong
// kind is refused.
class SimulatedTablet final : public Object {
public:
    static constexpr std::string_view kErrorDomain = "SimulatedTablet";
    enum ErrorCode : std::int64_t {
        kErrorUnreadable = 1,    // the file is missing, unreadable or not a property list
        kErrorWrongKind = 2,     // a key holds a value of another kind than its own
        kErrorMissingKey = 3,    // an entry lacks a key it needs
        kErrorInvalidValue = 4,  // a value of the right kind that cannot be used
    };
    // User-info keys of its errors: the file (when there is one) and the key path at fault
    // ("Profile.Settings[2].Value").
    static constexpr std::string_view kErrorFilePathKey = "FilePath";
    static constexpr std::string_view kErrorKeyPathKey = "KeyPath";

    // The process's tablet, made once on first use from the file that DaemonSettings::shared()
    // names, else from the built-in description. nullptr (with the same error on every call) when
    // the settings or the file cannot be used.
    static std::shared_ptr<SimulatedTablet> shared(ErrorPtr* error = nullptr);

    static std::shared_ptr<SimulatedTablet> make(const Value::Dictionary& description, ErrorPtr* error = nullptr);
    // Any property-list format. Every error names the file.
    static std::shared_ptr<SimulatedTablet> loadFromFile(const std::filesystem::path& path, ErrorPtr* error = nullptr);
    // A single-user tablet that is not supervised, not shared and has no passcode, with a few apps.
    static Value::Dictionary builtInDescription();

    const std::shared_ptr<SimulatedProfileConnection>& profileConnection() const { return mProfileConnection; }
    const std::shared_ptr<SimulatedUserManager>& userManager() const { return mUserManager; }
    // The "Applications" entries as described; read by the services that need them.
    const Value::Array& applications() const { return mApplications; }

    // The system alert service: starts with nothing on screen, logging each alert it shows.
    const std::shared_ptr<SimulatedAlertService>& alertService() const { return mAlertService; }

    std::string_view className() const override { return "SimulatedTablet"; }

private:
    // `file` names the source in errors.
    static std::shared_ptr<SimulatedTablet> fromDescription(const Value::Dictionary& description,
                                                            const std::optional<std::filesystem::path>& file, ErrorPtr* error);
    SimulatedTablet(SimulatedProfileConnection::State profile, SimulatedUserManager::State users, Value::Array applications);

    const std::shared_ptr<SimulatedProfileConnection> mProfileConnection;
    const std::shared_ptr<SimulatedUserManager> mUserManager;
    const Value::Array mApplications;

    const std::shared_ptr<SimulatedAlertService> mAlertService = std::make_shared<SimulatedAlertService>();
};
