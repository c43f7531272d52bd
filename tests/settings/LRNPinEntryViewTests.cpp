/*
 * Exercises the four-digit code field on its own, then the table cell that hosts it, then the
 * conversion of Unicode digits to ASCII. The fixture puts the field in a window and logs its
 * control events by name, so a test can check which events were sent as well as their order. Time
 * stands still unless a test advances the manual clock, which makes the delayed "entered" event
 * exact to check.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/ManualClock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/KeyInput.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"
#include "settings/LRNPinEntryCell.h"
#include "settings/LRNPinEntryView.h"

namespace {

class PinEntryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window->addSubview(entry);
        // Makes one handler for each event. The name is kept as a bare pointer, which holds
        // because string literals are passed.
        const auto record = [this](const char* name) {
            return [this, name](Object&, Control&) { events.push_back(name); };
        };
        entry->addTarget(listener, record("begin"), Control::kEventEditingDidBegin);
        entry->addTarget(listener, record("changed"), Control::kEventEditingChanged);
        entry->addTarget(listener, record("end"), Control::kEventEditingDidEnd);
        entry->addTarget(listener, record("entered"), Control::kEventEditingDidEndOnExit);
    }
    // The accessibility value spells out the four places, digits first and then a dash for each
    // empty one.
    std::string places() const { return entry->accessibilityValue(); }

    std::shared_ptr<ManualClock> clock = ManualClock::install();
    std::shared_ptr<Window> window = Window::make();
    std::shared_ptr<LRNPinEntryView> entry = LRNPinEntryView::make();
    // Serves only as the target object; the handlers ignore both of their arguments.
    std::shared_ptr<Object> listener = Window::make();
    std::vector<std::string> events;
};

TEST_F(PinEntryTest, InsertsAreTakenWholeOrNotAtAll)
{
    const std::string dash = "\xE2\x80\x93";
    // A text is refused as a whole if one character is no decimal digit or if it would not fit:
    // "123" after "12" would need five places, so "12" stays. Accepted digits of other scripts are
    // stored as ASCII.
    const struct {
        const char* name;
        std::string before;
        std::string text;
        std::string after;
    } cases[] = {
        {"a first digit", "", "1", "1"},
        {"a second digit", "1", "2", "12"},
        {"a third digit", "12", "3", "123"},
        {"the fourth digit", "123", "4", "1234"},
        {"a fifth digit", "1234", "5", "1234"},
        {"a line break", "12", "\n", "12"},
        {"a digit and a letter", "", "1a", ""},
        {"two digits at once", "", "12", "12"},
        {"three digits into two", "12", "123", "12"},
        {"an empty text", "1", "", "1"},
        {"an Arabic-Indic seven", "1", "\xD9\xA7", "17"},
        {"a fullwidth nine and a Devanagari two", "", "\xEF\xBC\x99\xE0\xA5\xA8", "92"},
        {"a superscript two (no decimal digit)", "", "\xC2\xB2", ""},
        {"invalid UTF-8", "", "\xFF", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        entry->setStringValue(c.before);
        // Drops what earlier steps logged, so that only the insert is judged. The clock is not
        // advanced in this test, so no "entered" can slip in from the whole codes set here.
        events.clear();
        entry->insertText(c.text);
        EXPECT_EQ(entry->stringValue(), c.after);
        // An insert sends one "changed" however many digits it adds, and none if it is refused.
        EXPECT_EQ(events, c.after != c.before ? std::vector<std::string>{"changed"} : std::vector<std::string>{});
        std::string shown = c.after;
        // For "12" this appends two dashes. The size equals the number of digits because the
        // stored code is ASCII.
        for (std::size_t i = c.after.size(); i < LRNPinEntryView::kCodeLength; ++i) shown += dash;
        EXPECT_EQ(places(), shown);
    }
}

TEST_F(PinEntryTest, DeletingTakesTheLastDigitAndCancelsTheCodeEnteredEvent)
{
    entry->insertText("1234");
    // Half of the one-second delay, so the event is still pending when the digit is deleted.
    clock->advance(0.5);
    entry->deleteBackward();
    EXPECT_EQ(entry->stringValue(), "123");
    // Well past the time the event was due. The two "changed" come from the insert and the delete.
    clock->advance(2.0);
    EXPECT_EQ(events, (std::vector<std::string>{"changed", "changed"}));
    // Three of the five deletes find a digit, which makes five events with the two before.
    for (int i = 0; i < 5; ++i) entry->deleteBackward();
    EXPECT_EQ(entry->stringValue(), "");
    EXPECT_FALSE(entry->hasText());
    EXPECT_EQ(events.size(), 5u);  // an empty code sends nothing more
}

TEST_F(PinEntryTest, TheCodeEnteredEventComesOneSecondAfterTheFourthDigit)
{
    for (const char* digit : {"1", "2", "3", "4"}) entry->insertText(digit);
    // Just short of the delay, which runs from the fourth digit.
    clock->advance(0.999);
    EXPECT_EQ(std::count(events.begin(), events.end(), "entered"), 0);
    clock->advance(0.001);
    EXPECT_EQ(events.back(), "entered");
    // Setting a whole code schedules it as well, once.
    events.clear();
    // Setting the value from code sends no "changed", and the second call must not lead to a
    // second "entered".
    entry->setStringValue("9876");
    entry->setStringValue("9876");
    clock->advance(1.0);
    EXPECT_EQ(events, (std::vector<std::string>{"entered"}));
}

TEST_F(PinEntryTest, FocusDisablesTheReturnKeyAndSendsTheEditingEvents)
{
    EXPECT_EQ(entry->keyboardType(), KeyInput::KeyboardType::NumberPad);
    EXPECT_EQ(entry->keyboardAppearance(), KeyInput::KeyboardAppearance::Dark);
    EXPECT_TRUE(entry->isSecureTextEntry());
    entry->tap();
    EXPECT_TRUE(entry->isFirstResponder());
    EXPECT_FALSE(window->isReturnKeyEnabled());
    window->typeText("42");
    EXPECT_EQ(entry->stringValue(), "42");
    EXPECT_TRUE(entry->resignFirstResponder());
    // Two digits typed at once give a single "changed", and a code that is not whole gives no
    // "entered".
    EXPECT_EQ(events, (std::vector<std::string>{"begin", "changed", "end"}));
}

TEST_F(PinEntryTest, EachLayoutPassReplacesTheDigitConstraints)
{
    window->layoutTree();
    // A copy that keeps the first set alive, so it can still be asked for its state after the
    // second pass.
    const auto first = entry->activeConstraints();
    ASSERT_EQ(first.size(), 13u);
    EXPECT_EQ(first[5]->description(), "digit1.left = digit0.right + 9 @1000");
    EXPECT_EQ(first.back()->description(), "pinEntryView.right = digit3.right @1000");
    entry->insertText("1");
    window->layoutTree();
    for (const auto& constraint : first) EXPECT_FALSE(constraint->isActive());
    // The count stays at 13; if a pass added to the old set, it would be 26.
    EXPECT_EQ(entry->activeConstraints().size(), 13u);
    EXPECT_EQ(entry->digitLabels()[0]->font().pointSize, 32.0);
    EXPECT_EQ(entry->digitLabels()[0]->font().textStyle, Font::TextStyle::Title1);
}

TEST(PinEntryCellTests, TheCellForwardsFocusToItsEntryAndLaysOutThePrompt)
{
    auto window = Window::make();
    auto cell = LRNPinEntryCell::makeEmpty();
    // The cell is made empty, so it needs setUp() before its prompt and entry are used.
    cell->setUp(TableViewCell::Style::Default, "PinEntryCell");
    window->addSubview(cell);
    EXPECT_EQ(cell->automaticHeight(), 88.0);
    EXPECT_EQ(*cell->promptLabel()->text(), "Enter the code provided by the teacher to add this class:");
    EXPECT_EQ(cell->promptLabel()->font().pointSize, Font::smallSystemFontSize());
    EXPECT_TRUE(cell->becomeFirstResponder());
    EXPECT_TRUE(cell->pinEntryView()->isFirstResponder());
    EXPECT_TRUE(cell->resignFirstResponder());
    EXPECT_FALSE(cell->pinEntryView()->isFirstResponder());
    // The cell's constraints are read only after a layout pass.
    window->layoutTree();
    EXPECT_EQ(cell->activeConstraints().back()->description(), "pinEntryView.bottom = contentView.bottom - 12 @1000");
}

TEST(PinEntryDigitTests, EveryDecimalDigitIsItsAsciiDigit)
{
    // The result is the ASCII character, not its number, so '0' (48) stays distinct from the 0
    // that means "no decimal digit".
    EXPECT_EQ(LRNPinEntryView::asciiDigit(U'0'), '0');
    EXPECT_EQ(LRNPinEntryView::asciiDigit(U'\u0669'), '9');   // Arabic-Indic nine
    // Lies beyond U+FFFF, so the parameter has to hold a full code point.
    EXPECT_EQ(LRNPinEntryView::asciiDigit(U'\U0001D7F6'), '0');  // mathematical monospace zero
    EXPECT_EQ(LRNPinEntryView::asciiDigit(U'a'), 0);
    // A superscript two has a digit value in Unicode but is not a decimal digit, so it is refused
    // like a letter.
    EXPECT_EQ(LRNPinEntryView::asciiDigit(U'\u00B2'), 0);
}

}  // namespace
