/*
 * Holds the state of a text entry and joins two roles: a control that takes the focus when tapped,
 * and the receiver of the keys that its window passes on. Key input arrives through insertText and
 * deleteBackward, which change mText and then send the event, so a listener reads the new text.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Control.h"
#include "platform/ui/Font.h"
#include "platform/ui/KeyInput.h"

// A one-line text entry. Typing sends editing-changed; becoming and resigning first responder send
// editing-did-begin and editing-did-end. Setting the text from code sends nothing.
class TextField final : public Control, public KeyInput {
public:
    static std::shared_ptr<TextField> make() { return std::shared_ptr<TextField>(new TextField()); }
    std::string_view className() const override { return "TextField"; }

    // A reference to the live string: later edits show through it, so copy the text to keep an old
    // value.
    const std::string& text() const { return mText; }
    void setText(std::string text) { mText = std::move(text); }
    const std::optional<std::string>& placeholder() const { return mPlaceholder; }
    void setPlaceholder(std::optional<std::string> placeholder) { mPlaceholder = std::move(placeholder); }
    const Font& font() const { return mFont; }
    void setFont(const Font& font) { mFont = font; }
    void setAutocapitalization(Autocapitalization value) { mAutocapitalization = value; }
    void setAutocorrection(Autocorrection value) { mAutocorrection = value; }
    void setSecureTextEntry(bool secure) { mSecure = secure; }

    void insertText(std::string_view text) override;
    void deleteBackward() override;
    bool hasText() const override { return !mText.empty(); }
    Autocapitalization autocapitalization() const override { return mAutocapitalization; }
    Autocorrection autocorrection() const override { return mAutocorrection; }
    bool isSecureTextEntry() const override { return mSecure; }

    // View::becomeFirstResponder asks this, so a disabled field is refused the focus.
    bool canBecomeFirstResponder() const override { return isEnabled(); }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    // Takes the focus in place of View::tap, so recognisers added to the field do not fire.
    void tap() override;

    Size intrinsicContentSize() const override;
    std::string accessibilityLabel() const override { return mPlaceholder.value_or(""); }
    // A secure field gives asterisks here, while text() still returns what was typed.
    std::string accessibilityValue() const override { return mSecure ? std::string(mText.size(), '*') : mText; }

private:
    TextField() = default;
    // UTF-8 bytes; deleteBackward relies on this to find where the last character starts.
    std::string mText;
    // Also the accessibility label, and the text that is measured while mText is empty.
    std::optional<std::string> mPlaceholder;
    Font mFont = Font::systemFont(Font::labelFontSize());
    Autocapitalization mAutocapitalization = Autocapitalization::Sentences;
    Autocorrection mAutocorrection = Autocorrection::Default;
    bool mSecure = false;
};
