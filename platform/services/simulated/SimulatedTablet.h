#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"
#include "platform/services/simulated/SimulatedAccessibilityService.h"
#include "platform/services/simulated/SimulatedAlertService.h"
#include "platform/services/simulated/SimulatedApplicationLaunchService.h"
#include "platform/services/simulated/SimulatedApplicationRegistry.h"
#include "platform/services/simulated/SimulatedBookLibrary.h"
#include "platform/services/simulated/SimulatedCourseLibrary.h"
#include "platform/services/simulated/SimulatedContactStore.h"
#include "platform/services/simulated/SimulatedDeviceInformationService.h"
#include "platform/services/simulated/SimulatedDisplayLayoutService.h"
#include "platform/services/simulated/SimulatedExtensionHostingService.h"
#include "platform/services/simulated/SimulatedHomarchService.h"
#include "platform/services/simulated/SimulatedLockScreenPluginService.h"
#include "platform/services/simulated/SimulatedMediaService.h"
#include "platform/services/simulated/SimulatedNotifyService.h"
#include "platform/services/simulated/SimulatedProfileConnection.h"
#include "platform/services/simulated/SimulatedScreenshotService.h"
#include "platform/services/simulated/SimulatedSandboxExtensionService.h"
#include "platform/services/simulated/SimulatedStatusBarService.h"
#include "platform/services/simulated/SimulatedUserManager.h"
#include "platform/services/simulated/SimulatedWebBookmarkCollection.h"

// The tablet learnerd runs on, simulated: the device services with no Linux counterpart, made
// from a property-list description (docs/simulated-tablet.md gives its format), one
// sub-dictionary per service. Unknown keys are ignored, so that a description can carry what later
// services read; a known key of the wrong kind is refused.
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

    // The services' states as a description gives them.
    struct StartingState {
        SimulatedProfileConnection::State profile;
        SimulatedUserManager::State users;
        Value::Array applications;
        SimulatedHomarchService::State homeScreen;
        SimulatedDisplayLayoutService::State displayLayout;
        SimulatedApplicationRegistry::State applicationRegistry;
        SimulatedMediaService::State media;
        SimulatedAccessibilityService::State accessibility;
        SimulatedDeviceInformationService::State deviceInformation;
        std::map<std::string, std::uint64_t, std::less<>> notifyStates;
        SimulatedBookLibrary::State books;
        std::vector<CourseLibraryCourse> courses;
    };

    // The process's tablet, made once on first use from the file that DaemonSettings::shared()
    // names, else from the built-in description. nullptr (with the same error on every call) when
    // the settings or the file cannot be used.
    static std::shared_ptr<SimulatedTablet> shared(ErrorPtr* error = nullptr);
    // The shared tablet's service that `accessor` answers; nullptr without a tablet.
    template <class Service>
    static std::shared_ptr<Service> sharedService(const std::shared_ptr<Service>& (SimulatedTablet::*accessor)() const)
    {
        std::shared_ptr<SimulatedTablet> tablet = shared();
        return tablet ? ((*tablet).*accessor)() : nullptr;
    }

    // Its notify names are those of DaemonSettings::shared()'s root, which the daemon's own notify
    // service reaches too; of a root of their own when the settings cannot be used.
    static std::shared_ptr<SimulatedTablet> make(const Value::Dictionary& description, ErrorPtr* error = nullptr);
    // Any property-list format. Every error names the file.
    static std::shared_ptr<SimulatedTablet> loadFromFile(const std::filesystem::path& path, ErrorPtr* error = nullptr);
    // A single-user tablet that is not supervised, not shared and has no passcode, with a few apps.
    static Value::Dictionary builtInDescription();

    const std::shared_ptr<SimulatedProfileConnection>& profileConnection() const { return mProfileConnection; }
    const std::shared_ptr<SimulatedUserManager>& userManager() const { return mUserManager; }
    // The "Applications" entries as described; read by the services that need them.
    const Value::Array& applications() const { return mApplications; }

    // The browser's bookmarks: empty until a test sets them.
    const std::shared_ptr<SimulatedWebBookmarkCollection>& webBookmarkCollection() const { return mWebBookmarkCollection; }
    // The book library with its books' files ("BookLibrary") and the course library ("CourseLibrary").
    const std::shared_ptr<SimulatedBookLibrary>& bookLibrary() const { return mBookLibrary; }
    const std::shared_ptr<SimulatedCourseLibrary>& courseLibrary() const { return mCourseLibrary; }

    // The system alert service: starts with nothing on screen, logging each alert it shows.
    const std::shared_ptr<SimulatedAlertService>& alertService() const { return mAlertService; }
    // The status bar: starts empty.
    const std::shared_ptr<SimulatedStatusBarService>& statusBarService() const { return mStatusBarService; }
    // The product framework's screenshot service: answers with images of the simulated screen.
    const std::shared_ptr<SimulatedScreenshotService>& screenshotService() const { return mScreenshotService; }
    // Sandbox extensions: no token is valid until a test says so.
    const std::shared_ptr<SimulatedSandboxExtensionService>& sandboxExtensionService() const { return mSandboxExtensionService; }

    const std::shared_ptr<SimulatedNotifyService>& notifyService() const { return mNotifyService; }
    const std::shared_ptr<SimulatedHomarchService>& homarchService() const { return mHomarchService; }
    const std::shared_ptr<SimulatedLockScreenPluginService>& lockScreenPluginService() const { return mLockScreenPluginService; }
    const std::shared_ptr<SimulatedDisplayLayoutService>& displayLayoutService() const { return mDisplayLayoutService; }
    const std::shared_ptr<SimulatedApplicationRegistry>& applicationRegistry() const { return mApplicationRegistry; }
    const std::shared_ptr<SimulatedApplicationLaunchService>& applicationLaunchService() const { return mApplicationLaunchService; }
    const std::shared_ptr<SimulatedMediaService>& mediaService() const { return mMediaService; }
    const std::shared_ptr<SimulatedAccessibilityService>& accessibilityService() const { return mAccessibilityService; }
    const std::shared_ptr<SimulatedDeviceInformationService>& deviceInformationService() const
    {
        return mDeviceInformationService;
    }

    // The file the tablet was described by; none for a description given in memory.
    const std::optional<std::filesystem::path>& filePath() const { return mFilePath; }
    // Reads the file again and takes its "DeviceInformation.Locale" as the user's locale, as the
    // settings application would change it (a change is told, see SimulatedDeviceInformationService).
    // Nothing else of the file is taken. True with nothing to do for a tablet without a file;
    // false, with why, when the file cannot be read any more.
    bool reloadLocale(ErrorPtr* error = nullptr);

    // Extension hosting: the teacher app's extension, while the teacher app is installed. Its
    // vendors listen in "<runtime directory>/extensions".
    const std::shared_ptr<SimulatedExtensionHostingService>& extensionHostingService() const { return mExtensionHostingService; }

    // The contacts: empty at start.
    const std::shared_ptr<SimulatedContactStore>& contactStore() const { return mContactStore; }

    // From now on, every service that calls back on a thread of its own choosing does so through
    // `executor` (the main run loop until then), which must outlive the calls handed to it.
    void setCallbackExecutor(Executor& executor);

    std::string_view className() const override { return "SimulatedTablet"; }

    ~SimulatedTablet() override;

private:
    // `file` names the source in errors.
    static std::shared_ptr<SimulatedTablet> fromDescription(const Value::Dictionary& description,
                                                            const std::optional<std::filesystem::path>& file, ErrorPtr* error);
    SimulatedTablet(StartingState state, std::shared_ptr<SimulatedNotifyService> notify);
    // A client restriction that allows one application alone starts the single-app mode, which
    // brings that application to the front; the mode ends only when a test says so.
    void followSingleAppRestrictions();

    const std::shared_ptr<SimulatedProfileConnection> mProfileConnection;
    const std::shared_ptr<SimulatedUserManager> mUserManager;
    const Value::Array mApplications;
    const std::shared_ptr<SimulatedNotifyService> mNotifyService;
    const std::shared_ptr<SimulatedHomarchService> mHomarchService;
    const std::shared_ptr<SimulatedLockScreenPluginService> mLockScreenPluginService;
    const std::shared_ptr<SimulatedDisplayLayoutService> mDisplayLayoutService;
    const std::shared_ptr<SimulatedApplicationLaunchService> mApplicationLaunchService;
    const std::shared_ptr<SimulatedApplicationRegistry> mApplicationRegistry;
    const std::shared_ptr<SimulatedMediaService> mMediaService;
    const std::shared_ptr<SimulatedAccessibilityService> mAccessibilityService;
    const std::shared_ptr<SimulatedDeviceInformationService> mDeviceInformationService;
    const std::shared_ptr<SimulatedBookLibrary> mBookLibrary;
    const std::shared_ptr<SimulatedCourseLibrary> mCourseLibrary;

    const std::shared_ptr<SimulatedAlertService> mAlertService = std::make_shared<SimulatedAlertService>();
    const std::shared_ptr<SimulatedWebBookmarkCollection> mWebBookmarkCollection = std::make_shared<SimulatedWebBookmarkCollection>();
    NotificationCenter::ObserverToken mAppAllowListObserver;
    std::optional<std::filesystem::path> mFilePath;
    const std::shared_ptr<SimulatedContactStore> mContactStore = std::make_shared<SimulatedContactStore>();
    const std::shared_ptr<SimulatedStatusBarService> mStatusBarService = std::make_shared<SimulatedStatusBarService>();
    const std::shared_ptr<SimulatedScreenshotService> mScreenshotService = std::make_shared<SimulatedScreenshotService>();
    const std::shared_ptr<SimulatedSandboxExtensionService> mSandboxExtensionService = std::make_shared<SimulatedSandboxExtensionService>();
    const std::shared_ptr<SimulatedExtensionHostingService> mExtensionHostingService;
};
