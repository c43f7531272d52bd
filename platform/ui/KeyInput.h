#pragma once

#include <string_view>

// What a view that takes typed text directly answers: the keys, and the traits that choose the
// keyboard shown for it.
class KeyInput {
public:
    enum class KeyboardType { Default, NumberPad };
    enum class KeyboardAppearance { Default, Dark };
    enum class Autocapitalization { None, Words, Sentences };
    enum class Autocorrection { Default, No, Yes };

    virtual ~KeyInput() = default;

    virtual void insertText(std::string_view text) = 0;
    virtual void deleteBackward() = 0;
    virtual bool hasText() const = 0;

    virtual KeyboardType keyboardType() const { return KeyboardType::Default; }
    virtual KeyboardAppearance keyboardAppearance() const { return KeyboardAppearance::Default; }
    virtual bool isSecureTextEntry() const { return false; }
    virtual Autocapitalization autocapitalization() const { return Autocapitalization::Sentences; }
    virtual Autocorrection autocorrection() const { return Autocorrection::Default; }
};
