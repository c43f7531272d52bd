#include "platform/services/simulated/SimulatedAlertService.h"

#include <algorithm>
#include <utility>

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/services/simulated/SimulatedTablet.h"

// The service's shared instance lives with the tablet that provides it.
std::shared_ptr<AlertService> AlertService::sharedService()
{
    std::shared_ptr<SimulatedTablet> tablet = SimulatedTablet::shared();
    return tablet ? tablet->alertService() : nullptr;
}

namespace {

std::optional<std::string> stringOption(const Value::Dictionary& options, std::string_view key)
{
    auto found = options.find(key);
    if (found == options.end() || !found->second.isString()) return std::nullopt;
    return *found->second.string();
}

std::vector<std::string> stringsOption(const Value::Dictionary& options, std::string_view key)
{
    std::vector<std::string> strings;
    auto found = options.find(key);
    if (found == options.end() || !found->second.isArray()) return strings;
    for (const Value& element : *found->second.array())
        if (element.isString()) strings.push_back(*element.string());
    return strings;
}

bool isArrayOfStrings(const Value& value)
{
    return value.isArray() && std::all_of(value.array()->begin(), value.array()->end(), [](const Value& v) { return v.isString(); });
}

// The options a real alert could show: each known key of its kind, no more values than fields.
bool validOptions(const Value::Dictionary& options)
{
    for (std::string_view key : {AlertService::kHeaderKey, AlertService::kMessageKey, AlertService::kDefaultButtonTitleKey,
                                 AlertService::kAlternateButtonTitleKey, AlertService::kOtherButtonTitleKey}) {
        auto found = options.find(key);
        if (found != options.end() && !found->second.isString()) return false;
    }
    for (std::string_view key : {AlertService::kTopMostKey, AlertService::kDismissOnLockKey, AlertService::kDontDismissOnUnlockKey}) {
        auto found = options.find(key);
        if (found != options.end() && !found->second.isBoolean()) return false;
    }
    std::size_t titles = 0;
    if (auto found = options.find(AlertService::kTextFieldTitlesKey); found != options.end()) {
        if (!isArrayOfStrings(found->second) || found->second.array()->size() > AlertService::kMaximumTextFields) return false;
        titles = found->second.array()->size();
    }
    if (auto found = options.find(AlertService::kTextFieldValuesKey); found != options.end()) {
        if (!isArrayOfStrings(found->second) || found->second.array()->size() > titles) return false;
    }
    return true;
}

std::string inQuotes(const std::string& text)
{
    return "\"" + text + "\"";
}

// One line of what the student sees; never the fields' contents, which may be secret.
std::string summary(const SimulatedAlertService::AlertRecord& record)
{
    std::string line = inQuotes(record.header().value_or(""));
    if (std::optional<std::string> message = record.message()) line += " message " + inQuotes(*message);
    std::string buttons;
    for (std::uint64_t response = 0; response < 3; ++response) {
        if (std::optional<std::string> title = record.buttonTitle(response))
            buttons += (buttons.empty() ? "" : ", ") + inQuotes(*title);
    }
    if (!buttons.empty()) line += " buttons " + buttons;
    std::string fields;
    for (const std::string& title : record.textFieldTitles()) fields += (fields.empty() ? "" : ", ") + inQuotes(title);
    if (!fields.empty()) line += " text fields " + fields;
    return line;
}

} // namespace

std::optional<std::string> SimulatedAlertService::AlertRecord::header() const
{
    return stringOption(options, kHeaderKey);
}

std::optional<std::string> SimulatedAlertService::AlertRecord::message() const
{
    return stringOption(options, kMessageKey);
}

std::optional<std::string> SimulatedAlertService::AlertRecord::buttonTitle(std::uint64_t response) const
{
    switch (response) {
    case kResponseDefault: return stringOption(options, kDefaultButtonTitleKey);
    case kResponseAlternate: return stringOption(options, kAlternateButtonTitleKey);
    case kResponseOther: return stringOption(options, kOtherButtonTitleKey);
    default: return std::nullopt;
    }
}

std::vector<std::string> SimulatedAlertService::AlertRecord::textFieldTitles() const
{
    return stringsOption(options, kTextFieldTitlesKey);
}

bool SimulatedAlertService::AlertRecord::isTextFieldSecure(std::size_t index) const
{
    return index < kMaximumTextFields && (flags & secureTextFieldFlag(index)) != 0;
}

SimulatedAlertService::SimulatedAlertService(bool logsShownAlerts) : mLogsShownAlerts(logsShownAlerts) {}

AlertService::AlertPtr SimulatedAlertService::createAlert(double timeout, std::uint64_t flags, const Value::Dictionary& options,
                                                          std::int32_t* outErrorCode)
{
    std::optional<std::int32_t> refusal = std::exchange(mNextCreationError, std::nullopt);
    if (!refusal && !validOptions(options)) refusal = kErrorInvalidOptions;
    if (refusal) {
        if (outErrorCode) *outErrorCode = *refusal;
        return nullptr;
    }
    Entry entry;
    entry.handle = std::make_shared<Alert>();
    entry.identity = entry.handle;
    entry.record.options = options;
    entry.record.timeout = timeout;
    entry.record.flags = flags;
    entry.fieldContents = stringsOption(options, kTextFieldValuesKey);
    entry.fieldContents.resize(entry.record.textFieldTitles().size());
    AlertPtr alert = entry.handle;
    mEntries.push_back(std::move(entry));
    mHeld.push_back(mEntries.size() - 1);
    showNext();
    return alert;
}

bool SimulatedAlertService::setAnswerHandler(const AlertPtr& alert, Executor& executor, AnswerHandler handler)
{
    Entry* entry = liveEntry(alert);
    if (!entry || entry->handlerSet) return false;
    entry->handlerSet = true;
    entry->executor = &executor;
    entry->handler = std::move(handler);
    if (entry->record.responseFlags) deliver(*entry);
    return true;
}

Value::Dictionary SimulatedAlertService::responseDictionary(const AlertPtr& alert) const
{
    const Entry* entry = liveEntry(alert);
    if (!entry) return {};
    return entry->record.responseFlags ? entry->record.responseDictionary : contentsOf(*entry);
}

void SimulatedAlertService::cancelAlert(const AlertPtr& alert)
{
    Entry* entry = liveEntry(alert);
    if (!entry || entry->record.responseFlags) return;
    dismiss(static_cast<std::size_t>(entry - mEntries.data()), Stage::Withdrawn, kResponseCancelled);
}

void SimulatedAlertService::releaseAlert(const AlertPtr& alert)
{
    Entry* entry = liveEntry(alert);
    if (!entry) return;
    const std::size_t index = static_cast<std::size_t>(entry - mEntries.data());
    if (entry->record.stage == Stage::Held || entry->record.stage == Stage::OnScreen) dismiss(index, Stage::Withdrawn, std::nullopt);
    Entry& released = mEntries[index];
    released.record.released = true;
    released.handle.reset();
    released.handler = nullptr;
}

std::optional<SimulatedAlertService::AlertRecord> SimulatedAlertService::currentAlert() const
{
    if (!mOnScreen) return std::nullopt;
    return mEntries[*mOnScreen].record;
}

bool SimulatedAlertService::answer(std::uint64_t button, const std::vector<std::string>& textFieldValues,
                                   std::uint64_t extraHighBits)
{
    if (!mOnScreen) return false;
    Entry& entry = mEntries[*mOnScreen];
    if (textFieldValues.size() > entry.fieldContents.size()) return false;
    std::copy(textFieldValues.begin(), textFieldValues.end(), entry.fieldContents.begin());
    dismiss(*mOnScreen, Stage::Answered, (button & kResponseButtonMask) | (extraHighBits & ~kResponseButtonMask));
    return true;
}

bool SimulatedAlertService::timeOut()
{
    if (!mOnScreen || mEntries[*mOnScreen].record.timeout <= 0) return false;
    dismiss(*mOnScreen, Stage::TimedOut, kResponseCancelled);
    return true;
}

void SimulatedAlertService::failNextCreation(std::int32_t errorCode)
{
    mNextCreationError = errorCode;
}

std::vector<SimulatedAlertService::AlertRecord> SimulatedAlertService::alerts() const
{
    std::vector<AlertRecord> records;
    records.reserve(mEntries.size());
    for (const Entry& entry : mEntries) records.push_back(entry.record);
    return records;
}

SimulatedAlertService::Entry* SimulatedAlertService::liveEntry(const AlertPtr& alert) const
{
    if (!alert) return nullptr;
    auto found = std::find_if(mEntries.begin(), mEntries.end(), [&](const Entry& entry) {
        return !entry.identity.owner_before(alert) && !alert.owner_before(entry.identity);
    });
    if (found == mEntries.end()) return nullptr;
    if (found->record.released) {
        ++found->record.callsAfterRelease;
        return nullptr;
    }
    return &*found;
}

void SimulatedAlertService::show(std::size_t index)
{
    Entry& entry = mEntries[index];
    entry.record.stage = Stage::OnScreen;
    mOnScreen = index;
    if (mLogsShownAlerts) Log::general().log("Alert shown: %{public}@", summary(entry.record));
    if (entry.record.timeout > 0) {
        std::weak_ptr<SimulatedAlertService> weakSelf = weakAs<SimulatedAlertService>();
        entry.timer = RunLoop::main().scheduleTimer(entry.record.timeout, [weakSelf, index](Timer&) {
            if (auto self = weakSelf.lock(); self && self->mOnScreen == index) self->dismiss(index, Stage::TimedOut, kResponseCancelled);
        });
    }
}

void SimulatedAlertService::showNext()
{
    if (mOnScreen || mHeld.empty()) return;
    const std::size_t next = mHeld.front();
    mHeld.pop_front();
    show(next);
}

void SimulatedAlertService::dismiss(std::size_t index, Stage stage, std::optional<std::uint64_t> response)
{
    Entry& entry = mEntries[index];
    if (entry.timer) std::exchange(entry.timer, nullptr)->invalidate();
    if (mOnScreen == index)
        mOnScreen.reset();
    else
        std::erase(mHeld, index);
    entry.record.stage = stage;
    if (response) {
        entry.record.responseFlags = response;
        entry.record.responseDictionary = contentsOf(entry);
        deliver(entry);
    }
    showNext();
}

void SimulatedAlertService::deliver(Entry& entry)
{
    if (!entry.handler) return;
    AnswerHandler handler = std::exchange(entry.handler, nullptr);
    entry.executor->execute(
        [handler = std::move(handler), alert = entry.handle, response = *entry.record.responseFlags] { handler(alert, response); });
}

Value::Dictionary SimulatedAlertService::contentsOf(const Entry& entry) const
{
    if (entry.fieldContents.empty()) return {};
    Value::Array contents(entry.fieldContents.begin(), entry.fieldContents.end());
    return Value::Dictionary{{std::string(kTextFieldValuesKey), Value(std::move(contents))}};
}
