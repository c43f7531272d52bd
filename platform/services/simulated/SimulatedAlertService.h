#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Timer.h"
#include "platform/services/AlertService.h"

// The simulated tablet's alert service. Nobody sits in front of it: a test reads the alert on
// screen and answers it. Time-outs run on the main run loop's clock (the manual clock in tests),
// so an alert without a time-out stays on screen until it is answered or withdrawn. Unless told
// otherwise it logs each alert as it comes on screen ("Alert shown: ..." in the General log), so
// that a run of learnerd shows what the student would see.
//
// Main thread only, like the service.
class SimulatedAlertService final : public AlertService {
public:
    enum class Stage {
        Held,       // waiting behind the alert on screen
        OnScreen,
        Answered,   // by a button
        Withdrawn,  // by cancelAlert, or released unanswered
        TimedOut,
    };

    // One alert as it was asked for and what became of it.
    struct AlertRecord {
        Value::Dictionary options;
        double timeout = 0;
        std::uint64_t flags = 0;
        Stage stage = Stage::Held;
        // The response word delivered; empty while unanswered, and for an alert released unanswered.
        std::optional<std::uint64_t> responseFlags;
        Value::Dictionary responseDictionary;
        bool released = false;
        // Calls that named the alert after it was released: each one is a caller's fault.
        std::size_t callsAfterRelease = 0;

        std::optional<std::string> header() const;
        std::optional<std::string> message() const;
        // The title of the button that answers `response` (0 default, 1 alternate, 2 other).
        std::optional<std::string> buttonTitle(std::uint64_t response) const;
        std::vector<std::string> textFieldTitles() const;
        bool isTextFieldSecure(std::size_t index) const;
    };

    explicit SimulatedAlertService(bool logsShownAlerts = true);

    // The service.
    AlertPtr createAlert(double timeout, std::uint64_t flags, const Value::Dictionary& options,
                         std::int32_t* outErrorCode) override;
    bool setAnswerHandler(const AlertPtr& alert, Executor& executor, AnswerHandler handler) override;
    Value::Dictionary responseDictionary(const AlertPtr& alert) const override;
    void cancelAlert(const AlertPtr& alert) override;
    void releaseAlert(const AlertPtr& alert) override;

    // Driving the device, as the student would.
    // The alert on screen, if any.
    std::optional<AlertRecord> currentAlert() const;
    // Presses `button` (0-2; 3 dismisses without one) on the alert on screen, after typing
    // `textFieldValues` into its first fields (the others keep their contents); the response word
    // carries `extraHighBits` above the button bits. False when no alert is on screen or there
    // are more values than fields.
    bool answer(std::uint64_t button, const std::vector<std::string>& textFieldValues = {}, std::uint64_t extraHighBits = 0);
    // The time-out of the alert on screen runs out now. False when no alert is on screen or it has
    // no time-out.
    bool timeOut();
    // The next creation is refused with this error number.
    void failNextCreation(std::int32_t errorCode);
    void setLogsShownAlerts(bool logs) { mLogsShownAlerts = logs; }

    // Reading back: every alert created, in the order created.
    std::vector<AlertRecord> alerts() const;

    std::string_view className() const override { return "SimulatedAlertService"; }

private:
    struct Entry {
        std::weak_ptr<Alert> identity;
        AlertPtr handle;  // until released
        AlertRecord record;
        std::vector<std::string> fieldContents;
        Executor* executor = nullptr;
        AnswerHandler handler;
        bool handlerSet = false;
        std::shared_ptr<Timer> timer;
    };

    // The live entry of `alert`; nullptr for one this service never made, and for a released one
    // (counted against it).
    Entry* liveEntry(const AlertPtr& alert) const;
    void show(std::size_t index);
    void showNext();
    // Takes the alert off screen (or out of the queue) at `stage`, and answers it with `response`.
    void dismiss(std::size_t index, Stage stage, std::optional<std::uint64_t> response);
    void deliver(Entry& entry);
    Value::Dictionary contentsOf(const Entry& entry) const;

    bool mLogsShownAlerts;
    std::optional<std::int32_t> mNextCreationError;
    mutable std::vector<Entry> mEntries;
    std::optional<std::size_t> mOnScreen;
    std::deque<std::size_t> mHeld;
};
