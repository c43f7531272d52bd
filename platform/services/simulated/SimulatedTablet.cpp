#include "platform/services/simulated/SimulatedTablet.h"

#include <unistd.h>

#include <climits>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/DaemonSettings.h"
#include "platform/foundation/PropertyListFile.h"

namespace {

std::string inQuotes(std::string_view text)
{
    return "\"" + std::string(text) + "\"";
}

std::string withArticle(Value::Kind kind)
{
    const std::string_view name = Value::kindName(kind);
    const bool vowel = !name.empty() && std::string_view("aeiou").find(name.front()) != std::string_view::npos;
    return (vowel ? "an " : "a ") + std::string(name);
}

// Reads a description, keeping the first fault with the key path it lies at.
class DescriptionReader {
public:
    explicit DescriptionReader(std::optional<std::filesystem::path> file) : mFile(std::move(file)) {}

    const ErrorPtr& error() const { return mError; }
    bool failed() const { return mError != nullptr; }

    void fail(SimulatedTablet::ErrorCode code, const std::string& keyPath, const std::string& reason, ErrorPtr underlying = nullptr)
    {
        if (mError) return;
        const std::string source = mFile ? "The tablet file " + inQuotes(mFile->string()) : std::string("The tablet description");
        Value::Dictionary userInfo{{std::string(kErrorLocalizedDescriptionKey), source + " cannot be used: " + reason}};
        if (mFile) userInfo.emplace(std::string(SimulatedTablet::kErrorFilePathKey), mFile->string());
        if (!keyPath.empty()) userInfo.emplace(std::string(SimulatedTablet::kErrorKeyPathKey), keyPath);
        mError = Error::wrapping(std::string(SimulatedTablet::kErrorDomain), code, std::move(underlying), std::move(userInfo));
    }

    // The value under `key` when it is there and of one of `kinds`; nullptr when it is absent or,
    // with a fault, of another kind.
    const Value* find(const Value::Dictionary& dictionary, std::string_view key, const std::string& keyPath,
                      std::initializer_list<Value::Kind> kinds)
    {
        auto found = dictionary.find(key);
        if (found == dictionary.end() || failed()) return nullptr;
        for (Value::Kind kind : kinds)
            if (found->second.kind() == kind) return &found->second;
        std::string expected;
        for (Value::Kind kind : kinds) expected += (expected.empty() ? "" : " or ") + withArticle(kind);
        fail(SimulatedTablet::kErrorWrongKind, keyPath,
             inQuotes(keyPath) + " must be " + expected + ", not " + withArticle(found->second.kind()) + ".");
        return nullptr;
    }

    void readBoolean(const Value::Dictionary& dictionary, std::string_view key, const std::string& prefix, bool& out)
    {
        if (const Value* value = find(dictionary, key, join(prefix, key), {Value::Kind::Boolean})) out = *value->boolean();
    }

    void readString(const Value::Dictionary& dictionary, std::string_view key, const std::string& prefix, std::string& out)
    {
        if (const Value* value = find(dictionary, key, join(prefix, key), {Value::Kind::String})) out = *value->string();
    }

    const Value::Dictionary* readDictionary(const Value::Dictionary& dictionary, std::string_view key, const std::string& prefix)
    {
        const Value* value = find(dictionary, key, join(prefix, key), {Value::Kind::Dictionary});
        return value ? value->dictionary() : nullptr;
    }

    const Value::Array* readArray(const Value::Dictionary& dictionary, std::string_view key, const std::string& prefix)
    {
        const Value* value = find(dictionary, key, join(prefix, key), {Value::Kind::Array});
        return value ? value->array() : nullptr;
    }

    void readOptionalString(const Value::Dictionary& dictionary, std::string_view key, const std::string& prefix,
                            std::optional<std::string>& out)
    {
        const std::string keyPath = join(prefix, key);
        const Value* value = find(dictionary, key, keyPath, {Value::Kind::String});
        if (!value) return;
        if (value->string()->empty()) {
            fail(SimulatedTablet::kErrorInvalidValue, keyPath, inQuotes(keyPath) + " must not be empty; leave it out instead.");
            return;
        }
        out = *value->string();
    }

    // A string that must be there and not be empty.
    void readName(const Value::Dictionary& dictionary, std::string_view key, const std::string& prefix, std::string& out)
    {
        const std::string keyPath = join(prefix, key);
        require(dictionary, key, prefix);
        const Value* value = find(dictionary, key, keyPath, {Value::Kind::String});
        if (value && value->string()->empty())
            fail(SimulatedTablet::kErrorInvalidValue, keyPath, inQuotes(keyPath) + " must not be empty.");
        else if (value)
            out = *value->string();
    }

    void readData(const Value::Dictionary& dictionary, std::string_view key, const std::string& prefix, std::optional<Value::Data>& out)
    {
        if (const Value* value = find(dictionary, key, join(prefix, key), {Value::Kind::Data})) out = *value->data();
    }

    // An integer from `minimum` to `maximum`.
    void readInteger(const Value::Dictionary& dictionary, std::string_view key, const std::string& prefix, std::int64_t minimum,
                     std::int64_t maximum, std::int64_t& out)
    {
        const std::string keyPath = join(prefix, key);
        const Value* value = find(dictionary, key, keyPath, {Value::Kind::Integer});
        if (!value) return;
        if (*value->integer() < minimum || *value->integer() > maximum) {
            fail(SimulatedTablet::kErrorInvalidValue, keyPath,
                 inQuotes(keyPath) + " must be from " + std::to_string(minimum) + " to " + std::to_string(maximum) + ".");
            return;
        }
        out = *value->integer();
    }

    void readInt(const Value::Dictionary& dictionary, std::string_view key, const std::string& prefix, int& out)
    {
        std::int64_t value = out;
        readInteger(dictionary, key, prefix, INT_MIN, INT_MAX, value);
        out = static_cast<int>(value);
    }

    // A real or an integer from 0 to 1.
    void readFraction(const Value::Dictionary& dictionary, std::string_view key, const std::string& prefix, float& out)
    {
        const std::string keyPath = join(prefix, key);
        const Value* value = find(dictionary, key, keyPath, {Value::Kind::Real, Value::Kind::Integer});
        if (!value) return;
        const double number = *value->number();
        if (!(number >= 0 && number <= 1)) {
            fail(SimulatedTablet::kErrorInvalidValue, keyPath, inQuotes(keyPath) + " must be from 0 to 1.");
            return;
        }
        out = static_cast<float>(number);
    }

    void require(const Value::Dictionary& dictionary, std::string_view key, const std::string& prefix)
    {
        if (!failed() && !dictionary.contains(key))
            fail(SimulatedTablet::kErrorMissingKey, join(prefix, key), inQuotes(join(prefix, key)) + " is missing.");
    }

    // The entry of an array as a dictionary; nullptr, with a fault, when it is of another kind.
    const Value::Dictionary* dictionaryAt(const Value& entry, const std::string& keyPath)
    {
        if (failed()) return nullptr;
        if (!entry.isDictionary())
            fail(SimulatedTablet::kErrorWrongKind, keyPath, inQuotes(keyPath) + " must be a dictionary, not " + withArticle(entry.kind()) + ".");
        return entry.dictionary();
    }

    // Calls `read(fields, keyPath)` for each entry of the array under `key`, every one of which
    // must be a dictionary, until the first fault.
    template <class Read>
    void readEntries(const Value::Dictionary& dictionary, std::string_view key, const std::string& prefix, Read read)
    {
        const Value::Array* entries = readArray(dictionary, key, prefix);
        if (!entries) return;
        const std::string arrayPath = join(prefix, key);
        for (std::size_t index = 0; index < entries->size() && !failed(); ++index) {
            const std::string keyPath = element(arrayPath, index);
            if (const Value::Dictionary* fields = dictionaryAt((*entries)[index], keyPath)) read(*fields, keyPath);
        }
    }

    static std::string join(const std::string& prefix, std::string_view key)
    {
        return prefix.empty() ? std::string(key) : prefix + "." + std::string(key);
    }
    static std::string element(const std::string& prefix, std::size_t index)
    {
        return prefix + "[" + std::to_string(index) + "]";
    }

private:
    std::optional<std::filesystem::path> mFile;
    ErrorPtr mError;
};

void readSetting(DescriptionReader& reader, const Value& entry, const std::string& keyPath, SimulatedProfileConnection::State& state)
{
    if (!entry.isDictionary()) {
        reader.fail(SimulatedTablet::kErrorWrongKind, keyPath,
                    inQuotes(keyPath) + " must be a dictionary, not " + withArticle(entry.kind()) + ".");
        return;
    }
    const Value::Dictionary& fields = *entry.dictionary();
    const std::string settingPath = DescriptionReader::join(keyPath, "Setting");
    const std::string uuidPath = DescriptionReader::join(keyPath, "ConfigurationUUID");
    const std::string valuePath = DescriptionReader::join(keyPath, "Value");
    const Value* setting = reader.find(fields, "Setting", settingPath, {Value::Kind::String});
    const Value* uuid = reader.find(fields, "ConfigurationUUID", uuidPath, {Value::Kind::String});
    const Value* value = reader.find(fields, "Value", valuePath, {Value::Kind::Boolean, Value::Kind::Integer});
    SimulatedProfileConnection::SettingValue stored;
    reader.readBoolean(fields, "Ask", keyPath, stored.ask);
    if (reader.failed()) return;

    if (!setting) {
        reader.fail(SimulatedTablet::kErrorMissingKey, settingPath, inQuotes(settingPath) + " is missing: each setting needs its name.");
        return;
    }
    if (setting->string()->empty()) {
        reader.fail(SimulatedTablet::kErrorInvalidValue, settingPath, inQuotes(settingPath) + " must not be empty.");
        return;
    }
    if (uuid && uuid->string()->empty()) {
        reader.fail(SimulatedTablet::kErrorInvalidValue, uuidPath,
                    inQuotes(uuidPath) + " must not be empty; leave it out for a device-wide value.");
        return;
    }
    if (!value) {
        reader.fail(SimulatedTablet::kErrorMissingKey, valuePath, inQuotes(valuePath) + " is missing.");
        return;
    }
    if (value->isBoolean()) {
        stored.value = *value->boolean() ? 1 : 0;
    } else if (*value->integer() < INT_MIN || *value->integer() > INT_MAX) {
        reader.fail(SimulatedTablet::kErrorInvalidValue, valuePath, inQuotes(valuePath) + " is out of range.");
        return;
    } else {
        stored.value = static_cast<int>(*value->integer());
    }

    SimulatedProfileConnection::SettingKey key(*setting->string(),
                                               uuid ? std::optional<std::string>(*uuid->string()) : std::nullopt);
    if (!state.settings.emplace(std::move(key), stored).second) {
        reader.fail(SimulatedTablet::kErrorInvalidValue, keyPath,
                    inQuotes(keyPath) + " repeats the setting " + inQuotes(*setting->string()) +
                        (uuid ? " for the class " + inQuotes(*uuid->string()) : std::string(" device-wide")) + ".");
    }
}

SimulatedProfileConnection::State readProfile(DescriptionReader& reader, const Value::Dictionary& profile)
{
    const std::string prefix = "Profile";
    SimulatedProfileConnection::State state;
    reader.readBoolean(profile, "Supervised", prefix, state.supervised);
    reader.readBoolean(profile, "SharedDevice", prefix, state.sharedDevice);
    reader.readBoolean(profile, "PasscodeSet", prefix, state.passcodeSet);
    const std::string settingsPath = DescriptionReader::join(prefix, "Settings");
    if (const Value::Array* settings = reader.readArray(profile, "Settings", prefix)) {
        for (std::size_t index = 0; index < settings->size() && !reader.failed(); ++index)
            readSetting(reader, (*settings)[index], DescriptionReader::element(settingsPath, index), state);
    }
    const std::string restrictionsPath = DescriptionReader::join(prefix, "Restrictions");
    if (const Value::Array* restrictions = reader.readArray(profile, "Restrictions", prefix)) {
        for (std::size_t index = 0; index < restrictions->size() && !reader.failed(); ++index) {
            const Value& name = (*restrictions)[index];
            const std::string keyPath = DescriptionReader::element(restrictionsPath, index);
            if (!name.isString()) {
                reader.fail(SimulatedTablet::kErrorWrongKind, keyPath,
                            inQuotes(keyPath) + " must be a string, not " + withArticle(name.kind()) + ".");
            } else if (name.string()->empty()) {
                reader.fail(SimulatedTablet::kErrorInvalidValue, keyPath, inQuotes(keyPath) + " must not be empty.");
            } else {
                state.restrictions.insert_or_assign(*name.string(), 1);
            }
        }
    }
    return state;
}

SimulatedUserManager::State readUsers(DescriptionReader& reader, const Value::Dictionary& users, bool sharedDevice)
{
    const std::string prefix = "Users";
    SimulatedUserManager::State state;
    // A shared device is a shared multi-user one, and that is multi-user, unless the file says otherwise.
    state.sharedMultiUser = sharedDevice;
    reader.readBoolean(users, "SharedMultiUser", prefix, state.sharedMultiUser);
    state.multiUser = state.sharedMultiUser;
    reader.readBoolean(users, "MultiUser", prefix, state.multiUser);
    reader.readBoolean(users, "CurrentUserIsLoginUser", prefix, state.currentUserIsLoginUser);
    reader.readString(users, "CurrentUserAccountName", prefix, state.currentUserAccountName);
    return state;
}

Value::Array readApplications(DescriptionReader& reader, const Value::Dictionary& description)
{
    const Value::Array* applications = reader.readArray(description, "Applications", "");
    return applications ? *applications : Value::Array{};
}

// Every application is installed and on the home screen.
std::vector<SimulatedHomarchService::Application> readApplicationEntries(DescriptionReader& reader, const Value::Dictionary& description)
{
    std::vector<SimulatedHomarchService::Application> entries;
    reader.readEntries(description, "Applications", "", [&](const Value::Dictionary& fields, const std::string& keyPath) {
        SimulatedHomarchService::Application application;
        reader.readName(fields, "BundleIdentifier", keyPath, application.bundleIdentifier);
        reader.readOptionalString(fields, "DisplayName", keyPath, application.localizedName);
        reader.readData(fields, "IconPNG", keyPath, application.iconPNG);
        if (reader.failed()) return;
        for (const auto& earlier : entries) {
            if (earlier.bundleIdentifier == application.bundleIdentifier) {
                const std::string identifierPath = DescriptionReader::join(keyPath, "BundleIdentifier");
                reader.fail(SimulatedTablet::kErrorInvalidValue, identifierPath,
                            inQuotes(identifierPath) + " repeats the application " + inQuotes(application.bundleIdentifier) + ".");
                return;
            }
        }
        entries.push_back(std::move(application));
    });
    return entries;
}

SimulatedHomarchService::State readHomeScreen(DescriptionReader& reader, const Value::Dictionary& home,
                                              std::vector<SimulatedHomarchService::Application> applications)
{
    const std::string prefix = "HomeScreen";
    SimulatedHomarchService::State state;
    state.applications = std::move(applications);
    reader.readOptionalString(home, "FrontmostApplication", prefix, state.frontmostApplication);
    reader.readBoolean(home, "ScreenLocked", prefix, state.screenLocked);
    reader.readBoolean(home, "ScreenBlanked", prefix, state.screenBlanked);
    return state;
}

SimulatedDisplayLayoutService::State readDisplayLayout(DescriptionReader& reader, const Value::Dictionary& layout)
{
    const std::string prefix = "DisplayLayout";
    SimulatedDisplayLayoutService::State state;
    reader.readInt(layout, "InterfaceOrientation", prefix, state.interfaceOrientation);
    reader.readEntries(layout, "Elements", prefix, [&](const Value::Dictionary& fields, const std::string& keyPath) {
        DisplayLayoutElement element;
        reader.require(fields, "LayoutRole", keyPath);
        reader.readInt(fields, "LayoutRole", keyPath, element.layoutRole);
        reader.readInt(fields, "Level", keyPath, element.level);
        reader.readName(fields, "BundleIdentifier", keyPath, element.bundleIdentifier);
        reader.readOptionalString(fields, "LayoutIdentifier", keyPath, element.layoutIdentifier);
        state.layout.elements.push_back(std::move(element));
    });
    return state;
}

SimulatedMediaService::State readMedia(DescriptionReader& reader, const Value::Dictionary& media)
{
    const std::string prefix = "Media";
    SimulatedMediaService::State state;
    reader.readFraction(media, "Volume", prefix, state.volume);
    reader.readString(media, "DefaultRouteType", prefix, state.defaultRouteType);
    if (const Value::Dictionary* picked = reader.readDictionary(media, "PickedRoute", prefix)) state.pickedRoute = *picked;
    reader.readEntries(media, "AvailableRoutes", prefix, [&](const Value::Dictionary& fields, const std::string& keyPath) {
        reader.require(fields, "RouteDescription", keyPath);
        const Value::Dictionary* route = reader.readDictionary(fields, "RouteDescription", keyPath);
        const Value::Dictionary* display = reader.readDictionary(fields, "WirelessDisplayRouteDescription", keyPath);
        if (route)
            state.availableRoutes.push_back(MediaRoute{*route, display ? std::optional<Value::Dictionary>(*display) : std::nullopt});
    });
    return state;
}

SimulatedAccessibilityService::State readAccessibility(DescriptionReader& reader, const Value::Dictionary& accessibility)
{
    const std::string prefix = "Accessibility";
    SimulatedAccessibilityService::State state;
    reader.readBoolean(accessibility, "SteadyModeActive", prefix, state.steadyModeActive);
    reader.readBoolean(accessibility, "NarratixRunning", prefix, state.narratixRunning);
    return state;
}

SimulatedDeviceInformationService::State readDeviceInformation(DescriptionReader& reader, const Value::Dictionary& device)
{
    const std::string prefix = "DeviceInformation";
    SimulatedDeviceInformationService::State state;
    state.model = "Tablet";
    state.systemName = "Norvos";
    state.systemVersion = "1.0";
    state.buildVersion = "1A1";
    state.deviceName = "Student's Tablet";
    state.freeDataCapacity = std::uint64_t{16} << 30;
    reader.readString(device, "SerialNumber", prefix, state.serialNumber);
    reader.readString(device, "Model", prefix, state.model);
    reader.readString(device, "SystemName", prefix, state.systemName);
    reader.readString(device, "SystemVersion", prefix, state.systemVersion);
    reader.readString(device, "BuildVersion", prefix, state.buildVersion);
    reader.readString(device, "DeviceName", prefix, state.deviceName);
    std::optional<std::string> locale;
    reader.readOptionalString(device, "Locale", prefix, locale);
    if (locale) state.localeIdentifier = std::move(*locale);
    std::int64_t free = static_cast<std::int64_t>(state.freeDataCapacity);
    reader.readInteger(device, "FreeDataCapacity", prefix, 0, INT64_MAX, free);
    state.freeDataCapacity = static_cast<std::uint64_t>(free);
    reader.readFraction(device, "BatteryLevel", prefix, state.batteryLevel);
    reader.readInt(device, "BatteryState", prefix, state.batteryState);
    return state;
}

std::map<std::string, std::uint64_t, std::less<>> readNotifyStates(DescriptionReader& reader, const Value::Dictionary& notify)
{
    std::map<std::string, std::uint64_t, std::less<>> states;
    const std::string prefix = "Notify.States";
    const Value::Dictionary* described = reader.readDictionary(notify, "States", "Notify");
    if (!described) return states;
    for (const auto& [name, value] : *described) {
        std::int64_t state = 0;
        reader.readInteger(*described, name, prefix, 0, INT64_MAX, state);
        states.emplace(name, static_cast<std::uint64_t>(state));
    }
    return states;
}

// A string that must parse as a URL; left empty when absent.
void readURL(DescriptionReader& reader, const Value::Dictionary& fields, std::string_view key, const std::string& prefix, URL& out)
{
    std::string text;
    reader.readString(fields, key, prefix, text);
    if (reader.failed() || !fields.contains(key)) return;
    const std::string keyPath = DescriptionReader::join(prefix, key);
    if (std::optional<URL> url = URL::fromString(text))
        out = std::move(*url);
    else
        reader.fail(SimulatedTablet::kErrorInvalidValue, keyPath, inQuotes(keyPath) + " is not a URL.");
}

std::vector<BookFileChapter> readChapters(DescriptionReader& reader, const Value::Dictionary& fields, std::string_view key,
                                          const std::string& prefix)
{
    std::vector<BookFileChapter> chapters;
    // Property lists are at most 512 levels deep, so the recursion is bounded.
    reader.readEntries(fields, key, prefix, [&](const Value::Dictionary& chapter, const std::string& keyPath) {
        BookFileChapter read;
        reader.readString(chapter, "Title", keyPath, read.title);
        readURL(reader, chapter, "WebURL", keyPath, read.webURL);
        read.subchapters = readChapters(reader, chapter, "Subchapters", keyPath);
        chapters.push_back(std::move(read));
    });
    return chapters;
}

// Each book is an item of the library and the contents of its file ("WebURL", "CoverPNG",
// "Chapters").
SimulatedBookLibrary::State readBookLibrary(DescriptionReader& reader, const Value::Dictionary& library)
{
    const std::string prefix = "BookLibrary";
    SimulatedBookLibrary::State state;
    std::string directory;
    reader.readString(library, "PrivateFrameworksDirectory", prefix, directory);
    state.privateFrameworksDirectory = directory;
    reader.readBoolean(library, "LibraryClassAvailable", prefix, state.libraryClassAvailable);
    reader.readEntries(library, "Books", prefix, [&](const Value::Dictionary& fields, const std::string& keyPath) {
        SimulatedBookLibrary::Book book;
        reader.readString(fields, "Title", keyPath, book.item.title);
        reader.readString(fields, "Author", keyPath, book.item.author);
        reader.readName(fields, "Path", keyPath, book.item.path);
        reader.readString(fields, "StoreIdentifier", keyPath, book.item.storeIdentifier);
        reader.readString(fields, "Identifier", keyPath, book.item.identifier);
        reader.readString(fields, "LegacyUniqueIdentifier", keyPath, book.item.legacyUniqueIdentifier);
        reader.readInteger(fields, "Type", keyPath, INT64_MIN, INT64_MAX, book.item.type);
        BookFileContents contents;
        readURL(reader, fields, "WebURL", keyPath, contents.webURL);
        reader.readData(fields, "CoverPNG", keyPath, contents.coverImagePNG);
        contents.chapters = readChapters(reader, fields, "Chapters", keyPath);
        book.contents = std::move(contents);
        state.books.push_back(std::move(book));
    });
    return state;
}

std::vector<CourseLibraryCourse> readCourseLibrary(DescriptionReader& reader, const Value::Dictionary& library)
{
    std::vector<CourseLibraryCourse> courses;
    reader.readEntries(library, "Courses", "CourseLibrary", [&](const Value::Dictionary& fields, const std::string& keyPath) {
        CourseLibraryCourse course;
        reader.require(fields, "CourseURL", keyPath);
        readURL(reader, fields, "CourseURL", keyPath, course.courseURL);
        reader.readString(fields, "ShortName", keyPath, course.shortName);
        courses.push_back(std::move(course));
    });
    return courses;
}

std::optional<SimulatedTablet::StartingState> parse(DescriptionReader& reader, const Value::Dictionary& description)
{
    static const Value::Dictionary kNone;
    auto section = [&](std::string_view key) -> const Value::Dictionary& {
        const Value::Dictionary* found = reader.readDictionary(description, key, "");
        return found ? *found : kNone;
    };
    SimulatedTablet::StartingState state;
    state.profile = readProfile(reader, section("Profile"));
    state.users = readUsers(reader, section("Users"), state.profile.sharedDevice);
    state.applications = readApplications(reader, description);
    std::vector<SimulatedHomarchService::Application> applications = readApplicationEntries(reader, description);
    for (const auto& application : applications) state.applicationRegistry.installedApplications.insert(application.bundleIdentifier);
    state.homeScreen = readHomeScreen(reader, section("HomeScreen"), std::move(applications));
    state.displayLayout = readDisplayLayout(reader, section("DisplayLayout"));
    state.media = readMedia(reader, section("Media"));
    state.accessibility = readAccessibility(reader, section("Accessibility"));
    state.deviceInformation = readDeviceInformation(reader, section("DeviceInformation"));
    state.notifyStates = readNotifyStates(reader, section("Notify"));
    state.books = readBookLibrary(reader, section("BookLibrary"));
    state.courses = readCourseLibrary(reader, section("CourseLibrary"));
    if (reader.failed()) return std::nullopt;
    return state;
}

// Where the extensions' vendors listen: beside the daemon's own socket, where it has settings.
std::filesystem::path extensionSocketDirectory()
{
    std::shared_ptr<const DaemonSettings> settings = DaemonSettings::shared();
    return settings ? settings->runtimeDirectory() / "extensions"
                    : std::filesystem::temp_directory_path() / ("learnerd-extensions-" + std::to_string(::geteuid()));
}

// The notify names of the daemon's root, where it has one.
std::shared_ptr<SimulatedNotifyService> notifyOfTheDaemonsRoot()
{
    std::shared_ptr<const DaemonSettings> settings = DaemonSettings::shared();
    return settings ? SimulatedNotifyService::forRoot(settings->root()) : std::make_shared<SimulatedNotifyService>();
}

} // namespace

SimulatedTablet::SimulatedTablet(StartingState state, std::shared_ptr<SimulatedNotifyService> notify)
    : mProfileConnection(std::make_shared<SimulatedProfileConnection>(std::move(state.profile))),
      mUserManager(std::make_shared<SimulatedUserManager>(std::move(state.users))),
      mApplications(std::move(state.applications)),
      mNotifyService(std::move(notify)),
      mHomarchService(std::make_shared<SimulatedHomarchService>(std::move(state.homeScreen), mNotifyService)),
      mLockScreenPluginService(std::make_shared<SimulatedLockScreenPluginService>(mNotifyService)),
      mDisplayLayoutService(std::make_shared<SimulatedDisplayLayoutService>(std::move(state.displayLayout))),
      mApplicationLaunchService(std::make_shared<SimulatedApplicationLaunchService>(mHomarchService, mDisplayLayoutService)),
      mApplicationRegistry(std::make_shared<SimulatedApplicationRegistry>(std::move(state.applicationRegistry), mProfileConnection,
                                                                          mApplicationLaunchService)),
      mMediaService(std::make_shared<SimulatedMediaService>(std::move(state.media))),
      mAccessibilityService(std::make_shared<SimulatedAccessibilityService>(state.accessibility, mNotifyService)),
      mDeviceInformationService(
          std::make_shared<SimulatedDeviceInformationService>(std::move(state.deviceInformation), mNotifyService)),
      mBookLibrary(std::make_shared<SimulatedBookLibrary>(std::move(state.books))),
      mCourseLibrary(std::make_shared<SimulatedCourseLibrary>(std::move(state.courses))),
      mExtensionHostingService(std::make_shared<SimulatedExtensionHostingService>(mApplicationRegistry, extensionSocketDirectory()))
{
    followSingleAppRestrictions();
    for (const auto& [name, value] : state.notifyStates) {
        // The home screen's own state of a dark screen stands.
        if (name != HomarchService::kHasBlankedScreenNotifyName) mNotifyService->setStateForName(name, value);
    }
}

SimulatedTablet::~SimulatedTablet()
{
    NotificationCenter::defaultCenter()->removeObserver(mAppAllowListObserver);
}

void SimulatedTablet::followSingleAppRestrictions()
{
    // The profile service posts this whenever its restrictions start or stop locking the device
    // to applications.
    mAppAllowListObserver = NotificationCenter::defaultCenter()->addObserver(
        std::string(PWProfileConnection::kAppAllowListChangedNotification), nullptr,
        [profile = std::weak_ptr<SimulatedProfileConnection>(mProfileConnection),
         accessibility = std::weak_ptr<SimulatedAccessibilityService>(mAccessibilityService),
         launch = std::weak_ptr<SimulatedApplicationLaunchService>(mApplicationLaunchService)](const Notification&) {
            auto profileConnection = profile.lock();
            auto accessibilityService = accessibility.lock();
            if (!profileConnection || !accessibilityService) return;
            const auto allowed = profileConnection->applicationsAllowedByClientRestrictions();
            if (!allowed || allowed->size() != 1) return;
            accessibilityService->setSteadyModeActive(true);
            if (auto launchService = launch.lock()) launchService->bringToFrontLater(*allowed->begin());
        });
}

void SimulatedTablet::setCallbackExecutor(Executor& executor)
{
    mNotifyService->setCallbackExecutor(executor);
    mDisplayLayoutService->setCallbackExecutor(executor);
    mApplicationRegistry->setCallbackExecutor(executor);
    mApplicationLaunchService->setCallbackExecutor(executor);
    mMediaService->setCallbackExecutor(executor);
    mDeviceInformationService->setCallbackExecutor(executor);
    mUserManager->setCallbackExecutor(executor);
    mScreenshotService->setCallbackExecutor(executor);
    mExtensionHostingService->setCallbackExecutor(executor);
}

std::shared_ptr<SimulatedTablet> SimulatedTablet::fromDescription(const Value::Dictionary& description,
                                                                  const std::optional<std::filesystem::path>& file,
                                                                  ErrorPtr* error)
{
    DescriptionReader reader(file);
    std::optional<StartingState> state = parse(reader, description);
    if (!state) {
        setError(error, reader.error());
        return nullptr;
    }
    std::shared_ptr<SimulatedTablet> tablet(new SimulatedTablet(std::move(*state), notifyOfTheDaemonsRoot()));
    tablet->mFilePath = file;
    return tablet;
}

bool SimulatedTablet::reloadLocale(ErrorPtr* error)
{
    if (!mFilePath) return true;
    std::shared_ptr<SimulatedTablet> reread = loadFromFile(*mFilePath, error);
    if (!reread) return false;
    mDeviceInformationService->setLocaleIdentifier(reread->deviceInformationService()->localeIdentifier());
    return true;
}

std::shared_ptr<SimulatedTablet> SimulatedTablet::make(const Value::Dictionary& description, ErrorPtr* error)
{
    return fromDescription(description, std::nullopt, error);
}

std::shared_ptr<SimulatedTablet> SimulatedTablet::loadFromFile(const std::filesystem::path& path, ErrorPtr* error)
{
    DescriptionReader reader(path);
    ErrorPtr cause;
    std::optional<Value> description = PropertyListFile::read(path, &cause);
    if (!description) {
        reader.fail(kErrorUnreadable, "", cause->localizedDescription(), cause);
    } else if (!description->isDictionary()) {
        reader.fail(kErrorWrongKind, "", "its top level must be a dictionary, not " + withArticle(description->kind()) + ".");
    }
    if (reader.failed()) {
        setError(error, reader.error());
        return nullptr;
    }
    return fromDescription(*description->dictionary(), path, error);
}

std::shared_ptr<SimulatedTablet> SimulatedTablet::shared(ErrorPtr* error)
{
    struct Outcome {
        std::shared_ptr<SimulatedTablet> tablet;
        ErrorPtr error;
    };
    // Never destroyed: work on background threads may reach the device's services until the
    // process has ended.
    static const Outcome* const outcome = [] {
        auto* result = new Outcome;
        if (std::shared_ptr<const DaemonSettings> settings = DaemonSettings::shared(&result->error)) {
            result->tablet = settings->tabletPath().empty() ? make(builtInDescription(), &result->error)
                                                            : loadFromFile(settings->tabletPath(), &result->error);
        }
        return result;
    }();
    if (!outcome->tablet) setError(error, outcome->error);
    return outcome->tablet;
}

Value::Dictionary SimulatedTablet::builtInDescription()
{
    auto application = [](std::string_view bundleIdentifier, std::string_view displayName) {
        return Value(Value::Dictionary{{"BundleIdentifier", bundleIdentifier}, {"DisplayName", displayName}});
    };
    return Value::Dictionary{
        {"Profile", Value::Dictionary{{"Supervised", false},
                                      {"SharedDevice", false},
                                      {"PasscodeSet", false},
                                      {"Settings", Value::Array{}},
                                      {"Restrictions", Value::Array{}}}},
        {"Users", Value::Dictionary{{"MultiUser", false},
                                    {"SharedMultiUser", false},
                                    {"CurrentUserIsLoginUser", false},
                                    {"CurrentUserAccountName", "student"}}},
        {"Applications", Value::Array{application("com.quillon.notes", "Notes"), application("com.quillon.browser", "Browser"),
                                      application("com.quillon.camera", "Camera"), application("com.quillon.books", "Books")}},
        {"HomeScreen", Value::Dictionary{{"ScreenLocked", false}, {"ScreenBlanked", false}}},
        {"DisplayLayout", Value::Dictionary{{"InterfaceOrientation", DisplayLayoutService::kOrientationPortrait},
                                            {"Elements", Value::Array{}}}},
        {"Media", Value::Dictionary{{"Volume", 0.5}, {"AvailableRoutes", Value::Array{}}}},
        {"Accessibility", Value::Dictionary{{"SteadyModeActive", false}, {"NarratixRunning", false}}},
        {"DeviceInformation", Value::Dictionary{{"SerialNumber", "SIMTABLET0001"}, {"DeviceName", "Student's Tablet"}}},
        // The device stands upright.
        {"Notify", Value::Dictionary{{"States", Value::Dictionary{{"com.quillon.basaltd.orientation", 1}}}}},
    };
}
