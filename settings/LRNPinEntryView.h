#pragma once

#include <array>
#include <memory>
#include <string>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Control.h"
#include "platform/ui/KeyInput.h"
#include "platform/ui/LayoutConstraint.h"

class Label;
class TapGestureRecognizer;

// The entry of the teacher's four-digit code: four places that show the digits typed or "–",
// taking keys directly. Any decimal digit is taken and kept as the ASCII digit of its value, so
// that the code sent is four ASCII digits. Sends editing-did-begin, editing-changed (after each
// taken insert and each delete), editing-did-end, and editing-did-end-on-exit one second after the
// fourth digit (the code-entered event; a delete cancels it). The code is never logged.
class LRNPinEntryView final : public Control, public KeyInput {
public:
    static constexpr std::size_t kCodeLength = 4;
    static constexpr double kCodeEnteredDelay = 1.0;
    static constexpr std::string_view kPlaceholder = "\xE2\x80\x93";  // U+2013 EN DASH

    static std::shared_ptr<LRNPinEntryView> make();
    ~LRNPinEntryView() override;
    std::string_view className() const override { return "LRNPinEntryView"; }

    // A copy of the code.
    std::string stringValue() const { return mStringValue; }
    void setStringValue(const std::string& value);

    void insertText(std::string_view text) override;
    void deleteBackward() override;
    bool hasText() const override { return !mStringValue.empty(); }
    KeyboardType keyboardType() const override { return KeyboardType::NumberPad; }
    KeyboardAppearance keyboardAppearance() const override { return KeyboardAppearance::Dark; }
    // The digits still show in the places.
    bool isSecureTextEntry() const override { return true; }

    bool canBecomeFirstResponder() const override { return true; }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    LayoutAnchor firstBaselineAnchor() override;
    LayoutAnchor lastBaselineAnchor() override;

    void passcodeFieldTapped();
    void updateFonts();
    void updateDigitLabelText();
    void sendPinEnteredControlAction();

    void updateConstraints() override;
    std::string accessibilityValue() const override;
    const std::array<std::shared_ptr<Label>, kCodeLength>& digitLabels() const { return mDigitLabels; }
    const LayoutConstraints& activeConstraints() const { return mActiveConstraints; }

    // The ASCII digit of a decimal digit of any script, or 0 when `codePoint` is none.
    static char asciiDigit(char32_t codePoint);

private:
    LRNPinEntryView() = default;
    void scheduleCodeEntered();
    std::size_t length() const;

    std::array<std::shared_ptr<Label>, kCodeLength> mDigitLabels;
    LayoutConstraints mActiveConstraints;
    std::string mStringValue;
    std::shared_ptr<TapGestureRecognizer> mTapGestureRecognizer;
    NotificationCenter::ObserverToken mContentSizeObserver;
};
