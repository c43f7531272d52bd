/*
 * Collects typed digits into one string, shows them in a row of labels and reports progress
 * through control events. An insert is decoded from UTF-8, each code point is mapped to an ASCII
 * digit, and only then are the string, the labels and the listeners updated, in that order. The
 * string is the state and the labels are redrawn from it after each change. A full code starts a
 * delayed event on the main run loop, and a delete cancels it. setStringValue() skips the digit
 * check but can start the same delay.
 */
#include "settings/LRNPinEntryView.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/TextMeasurer.h"
#include "platform/ui/ToolkitNotifications.h"
#include "platform/ui/Window.h"

namespace {

// Scheduling and cancelling find the pending call by this name together with the view, so both
// must use the same constant.
constexpr std::string_view kCodeEnteredPerform = "sendPinEnteredControlAction";
constexpr double kDigitFontSize = 32.0;
constexpr double kMinimumDigitWidth = 24.0;
constexpr double kDigitSpacing = 9.0;

// The zero of every run of ten decimal digits (general category Nd) of Unicode 15.
constexpr char32_t kDecimalDigitZeros[] = {
    0x0030,  0x0660,  0x06F0,  0x07C0,  0x0966,  0x09E6,  0x0A66,  0x0AE6,  0x0B66,  0x0BE6,  0x0C66,  0x0CE6,  0x0D66,  0x0DE6,
    0x0E50,  0x0ED0,  0x0F20,  0x1040,  0x1090,  0x17E0,  0x1810,  0x1946,  0x19D0,  0x1A80,  0x1A90,  0x1B50,  0x1BB0,  0x1C40,
    0x1C50,  0xA620,  0xA8D0,  0xA900,  0xA9D0,  0xA9F0,  0xAA50,  0xABF0,  0xFF10,  0x104A0, 0x10D30, 0x11066, 0x110F0, 0x11136,
    0x111D0, 0x112F0, 0x11450, 0x114D0, 0x11650, 0x116C0, 0x11730, 0x118E0, 0x11950, 0x11C50, 0x11D50, 0x11DA0, 0x11F50, 0x16A60,
    0x16AC0, 0x16B50, 0x1D7CE, 0x1D7D8, 0x1D7E2, 0x1D7EC, 0x1D7F6, 0x1E140, 0x1E2F0, 0x1E4F0, 0x1E950, 0x1FBF0};

// The code points of valid UTF-8, or none when it is not.
std::optional<std::u32string> codePoints(std::string_view text)
{
    std::u32string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // The leading one bits of the first byte give the length of the sequence. A stray
        // continuation byte, or a byte from 0xF8 up, gives 0 and makes the text invalid.
        std::size_t length = byte < 0x80 ? 1 : (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xE ? 3 : (byte >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || i + length > text.size()) return std::nullopt;
        // The mask drops the length bits: for three bytes 0x7F >> 3 is 0x0F. EF BC 95 starts as
        // 0xF, becomes 0x3FC after the second byte and 0xFF15 after the third, the fullwidth digit
        // five.
        char32_t codePoint = length == 1 ? byte : byte & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return std::nullopt;
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
        out.push_back(codePoint);
        i += length;
    }
    return out;
}

}  // namespace

// Finds the run of ten that holds the code point and uses the offset from its zero: U+0665 lies 5
// above U+0660 and gives '5'. The result 0 for no match is the NUL character, not '0', so callers
// can test it as false and still accept a typed zero.
char LRNPinEntryView::asciiDigit(char32_t codePoint)
{
    for (const char32_t zero : kDecimalDigitZeros)
        if (codePoint >= zero && codePoint < zero + 10) return char('0' + (codePoint - zero));
    return 0;
}

std::shared_ptr<LRNPinEntryView> LRNPinEntryView::make()
{
    auto view = std::shared_ptr<LRNPinEntryView>(new LRNPinEntryView());
    view->setDebugName("pinEntryView");
    for (std::size_t i = 0; i < kCodeLength; ++i) {
        auto label = Label::make();
        label->setDebugName("digit" + std::to_string(i));
        label->setText(std::string(kPlaceholder));
        label->setTextAlignment(Label::Alignment::Center);
        label->setTranslatesAutoresizingMaskIntoConstraints(false);
        // The minimum width stops a place from becoming narrower than 24 points, whichever digit
        // or dash it shows.
        label->widthAnchor().constraintGreaterThanOrEqualToConstant(kMinimumDigitWidth)->setActive(true);
        label->setCompressionResistancePriority(LayoutConstraint::kPriorityDefaultHigh, Axis::Horizontal);
        label->setCompressionResistancePriority(LayoutConstraint::kPriorityDefaultHigh, Axis::Vertical);
        label->setContentHuggingPriority(LayoutConstraint::kPriorityDefaultHigh, Axis::Horizontal);
        label->setContentHuggingPriority(LayoutConstraint::kPriorityDefaultLow, Axis::Vertical);
        view->addSubview(label);
        view->mDigitLabels[i] = std::move(label);
    }
    view->updateFonts();
    view->mTapGestureRecognizer = TapGestureRecognizer::make(view, [](Object& target, TapGestureRecognizer&) {
        static_cast<LRNPinEntryView&>(target).passcodeFieldTapped();
    });
    view->addGestureRecognizer(view->mTapGestureRecognizer);
    // The observer's block holds the view weakly. A strong reference would keep the view alive
    // through its own observer, and the destructor that removes that observer would never run.
    const std::weak_ptr<LRNPinEntryView> weak = view;
    view->mContentSizeObserver =
        NotificationCenter::defaultCenter()->addObserver(std::string(kContentSizeCategoryDidChangeNotification), nullptr, [weak](const Notification&) {
            if (const auto self = weak.lock()) self->updateFonts();
        });
    return view;
}

LRNPinEntryView::~LRNPinEntryView() { NotificationCenter::defaultCenter()->removeObserver(mContentSizeObserver); }

// Counts characters, not bytes, since setStringValue() can store text whose characters take
// several bytes.
std::size_t LRNPinEntryView::length() const { return TextMeasurer::characterCount(mStringValue); }

void LRNPinEntryView::setStringValue(const std::string& value)
{
    // The value is stored as given, with no check for digits or length, and no editing-changed
    // event is sent. A value of exactly four characters starts the code-entered delay just as
    // typing does.
    mStringValue = value;
    updateDigitLabelText();
    if (length() == kCodeLength) scheduleCodeEntered();
}

void LRNPinEntryView::insertText(std::string_view text)
{
    if (length() >= kCodeLength || text == "\n") return;
    const auto points = codePoints(text);
    // A text is taken whole or not at all: with "12" held, "345" would make five characters, so
    // none of it is added.
    if (!points || points->empty() || length() + points->size() > kCodeLength) return;
    std::string digits;
    for (const char32_t codePoint : *points) {
        const char digit = asciiDigit(codePoint);
        if (!digit) return;  // one character that is no digit refuses the whole text
        digits.push_back(digit);
    }
    // The string and the labels are brought up to date before the event goes out, so a listener
    // that reads either sees the new digits.
    mStringValue += digits;
    updateDigitLabelText();
    sendActionsForControlEvents(kEventEditingChanged);
    if (length() == kCodeLength) scheduleCodeEntered();
}

void LRNPinEntryView::deleteBackward()
{
    if (mStringValue.empty()) return;
    // Steps back over continuation bytes to the first byte of the last character, so that erase()
    // removes the whole character. For ASCII digits the loop ends at once and one byte goes.
    std::size_t end = mStringValue.size() - 1;
    while (end > 0 && (static_cast<unsigned char>(mStringValue[end]) & 0xC0) == 0x80) --end;
    mStringValue.erase(end);
    // Without this, a code completed less than a second ago would still be reported as entered
    // after losing a digit.
    RunLoop::main().cancelPerforms(this, kCodeEnteredPerform);
    updateDigitLabelText();
    sendActionsForControlEvents(kEventEditingChanged);
}

void LRNPinEntryView::scheduleCodeEntered()
{
    auto& loop = RunLoop::main();
    // Cancelling first leaves at most one pending call, and the delay starts again from the latest
    // completion.
    loop.cancelPerforms(this, kCodeEnteredPerform);
    loop.performAfterDelay(sharedAs<Object>(), std::string(kCodeEnteredPerform), {}, kCodeEnteredDelay,
                           [](const std::shared_ptr<Object>& target, const Value&) {
                               static_cast<LRNPinEntryView&>(*target).sendPinEnteredControlAction();
                           });
}

void LRNPinEntryView::sendPinEnteredControlAction() { sendActionsForControlEvents(kEventEditingDidEndOnExit); }

bool LRNPinEntryView::becomeFirstResponder()
{
    // The state is read before the base call changes it. Asking again while already first
    // responder thus returns true without a second did-begin event.
    const bool was = isFirstResponder();
    if (!Control::becomeFirstResponder()) return false;
    if (!was) {
        if (const auto window = this->window()) window->setReturnKeyEnabled(false);
        sendActionsForControlEvents(kEventEditingDidBegin);
    }
    return true;
}

bool LRNPinEntryView::resignFirstResponder()
{
    // As when becoming first responder, the earlier state decides: did-end is sent only if the
    // view really held the keyboard.
    const bool was = isFirstResponder();
    if (!Control::resignFirstResponder()) return false;
    if (was) sendActionsForControlEvents(kEventEditingDidEnd);
    return true;
}

// The places share their top, bottom and font, so the first one can stand for the whole row's
// baselines.
LayoutAnchor LRNPinEntryView::firstBaselineAnchor() { return mDigitLabels[0]->firstBaselineAnchor(); }
LayoutAnchor LRNPinEntryView::lastBaselineAnchor() { return mDigitLabels[0]->lastBaselineAnchor(); }

void LRNPinEntryView::passcodeFieldTapped()
{
    if (canBecomeFirstResponder()) becomeFirstResponder();
}

void LRNPinEntryView::updateFonts()
{
    for (const auto& label : mDigitLabels) label->setFont(Font::font(Font::TextStyle::Title1, kDigitFontSize));
}

void LRNPinEntryView::updateDigitLabelText()
{
    // The code's characters (code points, as UTF-8), one per place.
    std::vector<std::string> characters;
    for (std::size_t i = 0; i < mStringValue.size(); ++i) {
        // A byte that is no continuation byte starts a new character; the others join the one
        // before. The empty() test keeps back() from being called on an empty list when the value
        // begins with a continuation byte.
        if ((static_cast<unsigned char>(mStringValue[i]) & 0xC0) != 0x80 || characters.empty())
            characters.emplace_back(1, mStringValue[i]);
        else
            characters.back().push_back(mStringValue[i]);
    }
    // Places beyond the value show the dash, so "12" reads 1, 2, –, –. Characters after the fourth
    // are not shown.
    for (std::size_t i = 0; i < kCodeLength; ++i) mDigitLabels[i]->setText(i < characters.size() ? characters[i] : std::string(kPlaceholder));
    setNeedsUpdateConstraints();
}

void LRNPinEntryView::updateConstraints()
{
    LayoutConstraint::deactivate(mActiveConstraints);
    mActiveConstraints.clear();
    const auto& first = mDigitLabels[0];
    mActiveConstraints.push_back(first->topAnchor().constraintEqualTo(topAnchor()));
    mActiveConstraints.push_back(first->bottomAnchor().constraintEqualTo(bottomAnchor()));
    mActiveConstraints.push_back(first->leftAnchor().constraintEqualTo(leftAnchor()));
    for (std::size_t i = 1; i < kCodeLength; ++i) {
        mActiveConstraints.push_back(mDigitLabels[i]->topAnchor().constraintEqualTo(first->topAnchor()));
        mActiveConstraints.push_back(mDigitLabels[i]->bottomAnchor().constraintEqualTo(first->bottomAnchor()));
        mActiveConstraints.push_back(mDigitLabels[i]->leftAnchor().constraintEqualTo(mDigitLabels[i - 1]->rightAnchor(), kDigitSpacing));
    }
    // Ties the view's own width to its labels: with four places at their minimum it is 4 × 24 + 3
    // × 9 = 123 points.
    mActiveConstraints.push_back(rightAnchor().constraintEqualTo(mDigitLabels[kCodeLength - 1]->rightAnchor()));
    LayoutConstraint::activate(mActiveConstraints);
    Control::updateConstraints();
}

// Built from the labels and not from the stored string, so empty places are included: "12" gives
// "12––".
std::string LRNPinEntryView::accessibilityValue() const
{
    std::string shown;
    for (const auto& label : mDigitLabels) shown += label->text().value_or("");
    return shown;
}
