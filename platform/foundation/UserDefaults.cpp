/*
 * Reads and writes one domain's preferences, with persisted values taking precedence over
 * registered ones. The typed getters all go through object(), which takes the mutex, reads the
 * file and falls back to the registered values, and they then convert whatever kind they get.
 * set() and remove() both go through update(), which reads the whole dictionary, changes one key
 * and writes the whole dictionary back under the same mutex. An empty path means there is no
 * store, and both directions test for it before touching the disk.
 */
#include "platform/foundation/UserDefaults.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/DaemonSettings.h"
#include "platform/foundation/PropertyListFile.h"

namespace {

// Preferences hold a user's choices: nobody else reads them.
constexpr mode_t kDirectoryMode = 0700;
constexpr mode_t kFileMode = 0600;

// The result is a view into the argument, so it must not outlive that text. Text of nothing but
// white space gives an empty view.
std::string_view trimmed(std::string_view text)
{
    constexpr std::string_view kSpace = " \t\n\r\f\v";
    std::size_t first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

template <class T>
std::optional<T> parsed(std::string_view text)
{
    text = trimmed(text);
    T result{};
    auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), result);
    // The number must take up the whole trimmed text: " 12 " parses, while "12abc", a leading "+"
    // and a number too large for the type all give nothing.
    if (status != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return result;
}

std::optional<double> parsedDouble(std::string_view text)
{
    std::optional<double> result = parsed<double>(text);
    // from_chars also accepts words such as "inf" and "nan", which are not wanted as preference
    // numbers.
    if (result && !std::isfinite(*result)) return std::nullopt;
    return result;
}

// Casting a double outside the 64-bit range is undefined, so the limits are tested first. 2^63 is
// exact as a double but one too large for the integer, hence ">=" above; -2^63 fits, hence "<"
// below. 2.9 gives 2 and -2.9 gives -2.
std::int64_t truncated(double value)
{
    constexpr double kLimit = 9223372036854775808.0;  // 2^63
    if (std::isnan(value)) return 0;
    if (value >= kLimit) return std::numeric_limits<std::int64_t>::max();
    if (value < -kLimit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    return std::ranges::equal(a, b, [](char x, char y) {
        // Folds ASCII letters only, so the result does not depend on the locale.
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

} // namespace

UserDefaults::UserDefaults(std::filesystem::path root, std::string domain) : mDomain(std::move(domain))
{
    // Uses the member, because the parameter has already been moved from. Without a root the path
    // stays empty, which readPersisted() and update() take as having no store.
    if (!root.empty()) mPath = root / "Preferences" / (mDomain + ".plist");
}

std::shared_ptr<UserDefaults> UserDefaults::standardDefaults()
{
    // Initialised once, even with several threads calling, so the root found by the first call
    // holds for the life of the process.
    static const std::shared_ptr<UserDefaults> defaults = [] {
        std::shared_ptr<const DaemonSettings> settings = DaemonSettings::shared();
        return std::make_shared<UserDefaults>(settings ? settings->root() : std::filesystem::path(),
                                              std::string(kDaemonDomain));
    }();
    return defaults;
}

void UserDefaults::registerDefaults(const Value::Dictionary& defaults)
{
    std::lock_guard lock(mMutex);
    for (const auto& [key, value] : defaults) mRegistered.insert_or_assign(key, value);
}

// Takes no lock itself: object() and update() call it with mMutex held, and the mutex is not
// recursive.
std::optional<Value::Dictionary> UserDefaults::readPersisted(ErrorPtr* error) const
{
    if (mPath.empty()) return Value::Dictionary();
    ErrorPtr cause;
    std::optional<Value> value = PropertyListFile::read(mPath, &cause);
    if (!value) {
        // A missing file is the normal state before the first set(), so it counts as an empty
        // dictionary and lets update() create the file. Any other failure has to stay an error, or
        // update() would write over the file.
        if (cause->is(PropertyListFile::kErrorDomain, PropertyListFile::kErrorMissing)) return Value::Dictionary();
        setError(error, Error::wrapping(std::string(kErrorDomain), kErrorCorruptStore, cause,
                                        {{std::string(kErrorLocalizedDescriptionKey),
                                          Value("The preferences of " + mDomain + " cannot be read and are left as they are: " +
                                                cause->localizedDescription())}}));
        return std::nullopt;
    }
    if (!value->isDictionary()) {
        setError(error, Error::make(std::string(kErrorDomain), kErrorCorruptStore,
                                    {{std::string(kErrorLocalizedDescriptionKey),
                                      Value("The preferences file \"" + mPath.string() + "\" of " + mDomain +
                                            " holds " + std::string(Value::kindName(value->kind())) +
                                            ", not a dictionary.")}}));
        return std::nullopt;
    }
    return std::move(*value->dictionary());
}

std::optional<Value> UserDefaults::object(std::string_view key) const
{
    std::lock_guard lock(mMutex);
    // The reason for an unreadable file is dropped here, and the lookup goes on to the registered
    // values. A persisted value wins whatever its kind: with "abc" persisted over a registered 5,
    // doubleValue() gives 0.0, not 5.
    if (std::optional<Value::Dictionary> persisted = readPersisted(nullptr)) {
        if (auto it = persisted->find(key); it != persisted->end()) return std::move(it->second);
    }
    if (auto it = mRegistered.find(key); it != mRegistered.end()) return it->second;
    return std::nullopt;
}

double UserDefaults::doubleValue(std::string_view key) const
{
    std::optional<Value> value = object(key);
    if (!value) return 0.0;
    if (std::optional<double> number = value->number()) return *number;
    if (std::optional<bool> flag = value->boolean()) return *flag ? 1.0 : 0.0;
    if (const std::string* text = value->string()) return parsedDouble(*text).value_or(0.0);
    return 0.0;
}

std::int64_t UserDefaults::integerValue(std::string_view key) const
{
    std::optional<Value> value = object(key);
    if (!value) return 0;
    // Integers are returned directly, since going through a double would round those beyond 2^53.
    if (std::optional<std::int64_t> integer = value->integer()) return *integer;
    if (std::optional<double> real = value->real()) return truncated(*real);
    if (std::optional<bool> flag = value->boolean()) return *flag ? 1 : 0;
    if (const std::string* text = value->string()) {
        // Tried as an integer first to stay exact: "9007199254740993" would lose its last digit as
        // a double. Other numbers are then parsed as a double and truncated, so "2.9" gives 2 and
        // "1e3" gives 1000, while "99999999999999999999" clamps to the largest integer.
        if (std::optional<std::int64_t> integer = parsed<std::int64_t>(*text)) return *integer;
        return truncated(parsedDouble(*text).value_or(0.0));
    }
    return 0;
}

bool UserDefaults::boolValue(std::string_view key) const
{
    std::optional<Value> value = object(key);
    if (!value) return false;
    if (std::optional<bool> flag = value->boolean()) return *flag;
    if (std::optional<double> number = value->number()) return *number != 0.0;
    if (const std::string* text = value->string()) {
        std::string_view word = trimmed(*text);
        if (equalsIgnoringCase(word, "yes") || equalsIgnoringCase(word, "true")) return true;
        // Words other than the two above do not parse, so "no" and an empty string are false, as
        // is "0.0"; "1" and "-2" are true.
        return parsedDouble(word).value_or(0.0) != 0.0;
    }
    return false;
}

std::optional<std::string> UserDefaults::stringValue(std::string_view key) const
{
    std::optional<Value> value = object(key);
    if (!value || !value->isString()) return std::nullopt;
    return std::move(*value->string());
}

bool UserDefaults::set(std::string key, Value value, ErrorPtr* error)
{
    return update(key, &value, error);
}

bool UserDefaults::remove(std::string_view key, ErrorPtr* error)
{
    return update(key, nullptr, error);
}

// A null `value` means remove the key. The lock is held from the read to the write, so two threads
// setting different keys through this object cannot lose each other's change.
bool UserDefaults::update(std::string_view key, const Value* value, ErrorPtr* error)
{
    std::lock_guard lock(mMutex);
    if (mPath.empty()) {
        setError(error, Error::make(std::string(kErrorDomain), kErrorNoStore,
                                    {{std::string(kErrorLocalizedDescriptionKey),
                                      Value("The preferences of " + mDomain + " have no directory to be stored in.")}}));
        return false;
    }
    // A file that does not read back is kept as it is for someone to look at, not replaced by
    // the one key being set.
    std::optional<Value::Dictionary> persisted = readPersisted(error);
    if (!persisted) return false;
    if (value) {
        persisted->insert_or_assign(std::string(key), *value);
    } else {
        auto it = persisted->find(key);
        // Returns before the write, so removing an absent key neither creates the file nor
        // rewrites it.
        if (it == persisted->end()) return true;
        persisted->erase(it);
    }
    ErrorPtr cause;
    // The directory has to exist before the file can be written; if creating it fails, the write
    // is not attempted and `cause` holds the directory's error.
    if (!AtomicFile::createDirectory(mPath.parent_path(), kDirectoryMode, &cause) ||
        !PropertyListFile::write(mPath, Value(std::move(*persisted)), kFileMode, &cause)) {
        setError(error, Error::wrapping(std::string(kErrorDomain), kErrorWriteFailed, cause,
                                        {{std::string(kErrorLocalizedDescriptionKey),
                                          Value("The preference " + std::string(key) + " of " + mDomain +
                                                " could not be saved: " + cause->localizedDescription())}}));
        return false;
    }
    return true;
}

std::string UserDefaults::description() const
{
    // Needs no lock, as it reads only the domain and the path, which are set in the constructor,
    // and not the registered values.
    return "<UserDefaults " + mDomain + (mPath.empty() ? std::string(" (not persisted)") : " at " + mPath.string()) + ">";
}
