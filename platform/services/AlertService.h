#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "platform/foundation/Executor.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

// The device's system alert service: a modal alert above everything, with up to three buttons
// and optional text fields, that reports which button the student pressed. The service shows one
// alert at a time; an alert created while another is on screen waits, in order, until the one
// before it is answered or withdrawn.
//
// Every call is made on the main thread.
class AlertService : public Object {
public:
    // What the service hands out for one alert: the caller keeps it for the later calls and
    // releases it when done. Compared by identity.
    class Alert final : public Object {
    public:
        std::string_view className() const override { return "AlertServiceAlert"; }
    };
    using AlertPtr = std::shared_ptr<Alert>;

    // Option keys. Texts are strings; the text-field titles and values arrays of strings, one per
    // field; the rest booleans (absent = NO). The text-field values key also names the entered
    // values in an answer's response dictionary.
    static constexpr std::string_view kHeaderKey = "AlertHeader";
    static constexpr std::string_view kMessageKey = "AlertMessage";
    static constexpr std::string_view kDefaultButtonTitleKey = "AlertDefaultButtonTitle";
    static constexpr std::string_view kAlternateButtonTitleKey = "AlertAlternateButtonTitle";
    static constexpr std::string_view kOtherButtonTitleKey = "AlertOtherButtonTitle";
    static constexpr std::string_view kTextFieldTitlesKey = "AlertTextFieldTitles";
    static constexpr std::string_view kTextFieldValuesKey = "AlertTextFieldValues";
    static constexpr std::string_view kTopMostKey = "AlertTopMost";
    static constexpr std::string_view kDismissOnLockKey = "AlertDismissOnLock";
    static constexpr std::string_view kDontDismissOnUnlockKey = "AlertDontDismissOnUnlock";

    // The flag word: the alert level in its low bits, then one bit per text field that hides what
    // is typed into it.
    static constexpr std::uint64_t kPlainAlertLevel = 3;  // a plain alert without an icon
    static constexpr std::size_t kMaximumTextFields = 16;
    static constexpr std::uint64_t secureTextFieldFlag(std::size_t index) { return std::uint64_t{1} << (16 + index); }

    // The response word: the button in its low two bits; the bits above carry nothing callers rely on.
    static constexpr std::uint64_t kResponseButtonMask = 3;
    enum Response : std::uint64_t {
        kResponseDefault = 0,
        kResponseAlternate = 1,
        kResponseOther = 2,
        kResponseCancelled = 3,  // dismissed without a button: withdrawn or timed out
    };

    // The service's own error numbers.
    static constexpr std::int32_t kErrorInvalidOptions = 1;  // an option of the wrong kind, or too many text fields

    using AnswerHandler = std::function<void(const AlertPtr& alert, std::uint64_t responseFlags)>;

    // The process's service: the simulated tablet's. nullptr only when the tablet could not be
    // loaded, which the program checks (SimulatedTablet::shared) before it starts anything.
    static std::shared_ptr<AlertService> sharedService();

    // Makes an alert (shown now, or held behind the one on screen) that the service dismisses
    // after `timeout` seconds on screen (0: never). nullptr, with the service's error number in
    // `outErrorCode` (when given), when the service refuses it.
    virtual AlertPtr createAlert(double timeout, std::uint64_t flags, const Value::Dictionary& options,
                                 std::int32_t* outErrorCode) = 0;
    // The answer goes to `handler` through `executor`, once: at once (posted) when the alert was
    // answered already. False for an alert that is released or has a handler already. `executor`
    // must outlive the alert.
    virtual bool setAnswerHandler(const AlertPtr& alert, Executor& executor, AnswerHandler handler) = 0;
    // The text fields' contents (under kTextFieldValuesKey); empty for an alert without fields or
    // one that is released.
    virtual Value::Dictionary responseDictionary(const AlertPtr& alert) const = 0;
    // Withdraws the alert, on screen or waiting: it is answered with kResponseCancelled. Nothing
    // for an alert that was answered already or is released.
    virtual void cancelAlert(const AlertPtr& alert) = 0;
    // The caller is done with the alert: the service forgets it, and no later call reaches it. One
    // still unanswered leaves the screen (or the queue) without an answer.
    virtual void releaseAlert(const AlertPtr& alert) = 0;

    std::string_view className() const override { return "AlertService"; }
};
