#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/View.h"

// A line of text. Its natural size is the text measurer's for its font.
class Label final : public View {
public:
    enum class Alignment { Natural, Left, Center, Right };

    static std::shared_ptr<Label> make() { return std::shared_ptr<Label>(new Label()); }
    std::string_view className() const override { return "Label"; }

    const std::optional<std::string>& text() const { return mText; }
    void setText(std::optional<std::string> text);
    bool hasText() const { return mText && !mText->empty(); }
    const Font& font() const { return mFont; }
    void setFont(const Font& font) { mFont = font; }
    const Color& textColor() const { return mTextColor; }
    void setTextColor(const Color& color) { mTextColor = color; }
    Alignment textAlignment() const { return mAlignment; }
    void setTextAlignment(Alignment alignment) { mAlignment = alignment; }

    Size intrinsicContentSize() const override;
    std::string accessibilityLabel() const override { return mText.value_or(""); }

private:
    Label() = default;
    std::optional<std::string> mText;
    Font mFont = Font::systemFont(Font::labelFontSize());
    Color mTextColor = Color::black();
    Alignment mAlignment = Alignment::Natural;
};
