#include "platform/services/simulated/SimulatedTablet.h"

#include <climits>
#include <initializer_list>
#include <optional>
#include <string>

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
    if (!applications) return {};
    for (std::size_t index = 0; index < applications->size(); ++index) {
        const Value& application = (*applications)[index];
        if (!application.isDictionary()) {
            const std::string keyPath = DescriptionReader::element("Applications", index);
            reader.fail(SimulatedTablet::kErrorWrongKind, keyPath,
                        inQuotes(keyPath) + " must be a dictionary, not " + withArticle(application.kind()) + ".");
            return {};
        }
    }
    return *applications;
}

struct Parsed {
    SimulatedProfileConnection::State profile;
    SimulatedUserManager::State users;
    Value::Array applications;
};

std::optional<Parsed> parse(DescriptionReader& reader, const Value::Dictionary& description)
{
    static const Value::Dictionary kNone;
    Parsed parsed;
    const Value::Dictionary* profile = reader.readDictionary(description, "Profile", "");
    parsed.profile = readProfile(reader, profile ? *profile : kNone);
    const Value::Dictionary* users = reader.readDictionary(description, "Users", "");
    parsed.users = readUsers(reader, users ? *users : kNone, parsed.profile.sharedDevice);
    parsed.applications = readApplications(reader, description);
    if (reader.failed()) return std::nullopt;
    return parsed;
}

} // namespace

SimulatedTablet::SimulatedTablet(SimulatedProfileConnection::State profile, SimulatedUserManager::State users,
                                 Value::Array applications)
    : mProfileConnection(std::make_shared<SimulatedProfileConnection>(std::move(profile))),
      mUserManager(std::make_shared<SimulatedUserManager>(std::move(users))),
      mApplications(std::move(applications))
{
}

std::shared_ptr<SimulatedTablet> SimulatedTablet::fromDescription(const Value::Dictionary& description,
                                                                  const std::optional<std::filesystem::path>& file,
                                                                  ErrorPtr* error)
{
    DescriptionReader reader(file);
    std::optional<Parsed> parsed = parse(reader, description);
    if (!parsed) {
        setError(error, reader.error());
        return nullptr;
    }
    return std::shared_ptr<SimulatedTablet>(
        new SimulatedTablet(std::move(parsed->profile), std::move(parsed->users), std::move(parsed->applications)));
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
    static const Outcome outcome = [] {
        Outcome result;
        if (std::shared_ptr<const DaemonSettings> settings = DaemonSettings::shared(&result.error)) {
            result.tablet = settings->tabletPath().empty() ? make(builtInDescription(), &result.error)
                                                           : loadFromFile(settings->tabletPath(), &result.error);
        }
        return result;
    }();
    if (!outcome.tablet) setError(error, outcome.error);
    return outcome.tablet;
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
    };
}
