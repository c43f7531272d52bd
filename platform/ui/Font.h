#pragma once

#include <optional>
#include <string>

// A font: a family and a size. Text styles (the sizes the system scales with the reader's text
// size) keep their style so that a view can tell what it was given.
struct Font {
    enum class Weight { Regular, Light, Semibold, Bold };
    enum class TextStyle { Body, Title1, Footnote, Caption1 };

    Weight weight = Weight::Regular;
    double pointSize = 17.0;
    std::optional<TextStyle> textStyle;
    friend bool operator==(const Font&, const Font&) = default;

    static Font systemFont(double pointSize, Weight weight = Weight::Regular) { return {weight, pointSize, std::nullopt}; }
    // The size of small system texts (prompts, footnotes).
    static double smallSystemFontSize() { return 12.0; }
    static double systemFontSize() { return 14.0; }
    static double labelFontSize() { return 17.0; }
    // A text style at the reader's current text size.
    static Font preferredFont(TextStyle style);
    // A text style at a fixed size, whatever the reader's text size.
    static Font font(TextStyle style, double pointSize) { return {Weight::Regular, pointSize, style}; }
    // The font of section headers in grouped tables.
    static Font groupedSectionHeader() { return systemFont(13.0); }

    std::string description() const;
};
