/*
 * Checks how views replace their constraints, pass keyboard focus, inherit layout direction and
 * convert rectangles. GapView rebuilds its child's constraints in every pass, and the tests read
 * them back as text. The key input fixture puts text fields in a window and appends control events
 * and keyboard notifications to lists, so a test can compare their order as well as their number.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/KeyInput.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ToolkitNotifications.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace {

// Text makes the order, constants and priorities of a whole set comparable in one step.
std::vector<std::string> descriptions(const LayoutConstraints& constraints)
{
    std::vector<std::string> out;
    for (const auto& constraint : constraints) out.push_back(constraint->description());
    return out;
}

// A view that lays its child out by constraints chosen in each pass, replacing the pass before.
class GapView final : public View {
public:
    static std::shared_ptr<GapView> make()
    {
        auto view = std::shared_ptr<GapView>(new GapView());
        view->setDebugName("gapView");
        view->child->setDebugName("child");
        view->addSubview(view->child);
        return view;
    }
    void updateConstraints() override
    {
        // Has to come before the assignment: once the list is overwritten, the old constraints can
        // no longer be reached from here and would stay on the child beside the new ones.
        LayoutConstraint::deactivate(active);
        active = {child->leadingAnchor().constraintEqualTo(marginsAnchor(LayoutAnchor::Attribute::Leading), wide ? 8.0 : 0.0),
                  child->widthAnchor().constraintEqualToConstant(wide ? 32.0 : 0.0)};
        // Index 1 is the width, so the order of the list above matters. The width gets 750 while
        // the leading edge stays at 1000.
        active[1]->setPriority(LayoutConstraint::kPriorityDefaultHigh);
        LayoutConstraint::activate(active);
        View::updateConstraints();
    }
    std::shared_ptr<View> child = View::make();
    LayoutConstraints active;
    bool wide = false;
};

TEST(ViewTests, EachConstraintPassReplacesThePassBefore)
{
    auto view = GapView::make();
    // A new view is due for its first pass without a request.
    view->updateConstraintsIfNeeded();
    EXPECT_EQ(descriptions(view->child->constraints()),
              (std::vector<std::string>{"child.leading = gapView.margins.leading @1000", "child.width = 0 @750"}));
    // Copies the pointers, because the next pass overwrites the view's own list and the old
    // constraints must still be checked afterwards.
    const auto first = view->active;

    view->wide = true;
    view->setNeedsUpdateConstraints();
    view->updateConstraintsIfNeeded();
    EXPECT_EQ(descriptions(view->child->constraints()),
              (std::vector<std::string>{"child.leading = gapView.margins.leading + 8 @1000", "child.width = 32 @750"}));
    for (const auto& constraint : first) EXPECT_FALSE(constraint->isActive());

    // Without a request for a pass, nothing changes.
    view->wide = false;
    view->updateConstraintsIfNeeded();
    EXPECT_EQ(view->child->constraints().size(), 2u);
    // The width is still 32 although wide is false again: the flag is read only inside a pass.
    EXPECT_EQ(view->child->constraints()[1]->constant(), 32.0);
}

TEST(ViewTests, AConstraintOnAViewThatIsGoneDoesNothing)
{
    // The temporary view dies at the end of this statement. The constraint does not keep it alive,
    // so activating it has no effect and its description names the view as gone.
    auto constraint = View::make()->widthAnchor().constraintEqualToConstant(10);
    constraint->setActive(true);
    EXPECT_FALSE(constraint->isActive());
    EXPECT_EQ(constraint->description(), "(gone).width = 10 @1000");
}

class KeyInputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        first = TextField::make();
        second = TextField::make();
        window->addSubview(first);
        window->addSubview(second);
        // The recorder serves only as the target that addTarget asks for; the handlers ignore it
        // and write to the fixture. The second field gets no handler for changes or for its end,
        // so neither appears in the expected events.
        first->addTarget(recorder, [this](Object&, Control&) { events.push_back("first begin"); }, Control::kEventEditingDidBegin);
        second->addTarget(recorder, [this](Object&, Control&) { events.push_back("second begin"); }, Control::kEventEditingDidBegin);
        first->addTarget(recorder, [this](Object&, Control&) { events.push_back("first end"); }, Control::kEventEditingDidEnd);
        first->addTarget(recorder, [this](Object&, Control&) { events.push_back("first changed"); }, Control::kEventEditingChanged);
        for (auto name : {kKeyboardDidShowNotification, kKeyboardDidHideNotification})
            tokens.push_back(NotificationCenter::defaultCenter()->addObserver(std::string(name), nullptr, [this](const Notification& note) {
                // A frame value that is not a number is recorded as -1, which shows up in a
                // comparison instead of passing unnoticed.
                keyboard.push_back(note.name() + " " + std::to_string(int(note.userInfo().at(std::string(kKeyboardFrameEndYKey)).real().value_or(-1))));
            }));
    }
    void TearDown() override
    {
        for (const auto& token : tokens) NotificationCenter::defaultCenter()->removeObserver(token);
    }

    std::shared_ptr<Window> window = Window::make(Rect(0, 0, 768, 1024));
    std::shared_ptr<Object> recorder = View::make();
    std::shared_ptr<TextField> first, second;
    std::vector<std::string> events;
    std::vector<std::string> keyboard;
    std::vector<NotificationCenter::ObserverToken> tokens;
};

TEST_F(KeyInputTest, TypingGoesToTheOneFirstResponderOfTheWindow)
{
    // Nothing has focus yet, so the text is refused.
    EXPECT_FALSE(window->typeText("x"));
    ASSERT_TRUE(first->becomeFirstResponder());
    EXPECT_TRUE(window->typeText("Ann"));
    EXPECT_TRUE(window->typeText("é"));
    // One delete removes the whole accented letter, although it takes two bytes in UTF-8.
    EXPECT_TRUE(window->typeDeleteBackward());
    EXPECT_EQ(first->text(), "Ann");

    ASSERT_TRUE(second->becomeFirstResponder());
    EXPECT_FALSE(first->isFirstResponder());
    window->typeText("Lee");
    EXPECT_EQ(first->text(), "Ann");
    EXPECT_EQ(second->text(), "Lee");
    // "Ann" counts as one change, the accented letter as the second and the delete as the third.
    // The first field ends before the second begins.
    EXPECT_EQ(events, (std::vector<std::string>{"first begin", "first changed", "first changed", "first changed", "first end", "second begin"}));
    // The keyboard came up once, at the bottom of the window, and stayed.
    EXPECT_EQ(keyboard, (std::vector<std::string>{"KeyboardDidShowNotification 760"}));

    ASSERT_TRUE(second->resignFirstResponder());
    EXPECT_EQ(window->firstResponder(), nullptr);
    // The hidden keyboard's frame starts at 1024, the height of the window, so it lies entirely
    // below it. While shown it started at 760 and covered the lowest 264 points.
    EXPECT_EQ(keyboard.back(), "KeyboardDidHideNotification 1024");
}

TEST_F(KeyInputTest, AViewOutsideTheWindowOrLeavingItHoldsNoFocus)
{
    auto outside = TextField::make();
    // A text field can take focus, so this refusal comes from not being in a window. The plain
    // view below is in the window but takes no input.
    EXPECT_FALSE(outside->becomeFirstResponder());
    auto plain = View::make();
    window->addSubview(plain);
    EXPECT_FALSE(plain->becomeFirstResponder());

    ASSERT_TRUE(first->becomeFirstResponder());
    // Leaving the window gives up the focus with no explicit resign; otherwise the window would go
    // on sending text to a field it no longer contains.
    first->removeFromSuperview();
    EXPECT_EQ(window->firstResponder(), nullptr);
    EXPECT_FALSE(window->typeText("x"));

    ASSERT_TRUE(second->becomeFirstResponder());
    EXPECT_TRUE(window->endEditing());
    EXPECT_EQ(window->firstResponder(), nullptr);
}

TEST(ViewTests, DirectionFollowsTheNearestForcedAncestor)
{
    auto outer = View::make();
    auto middle = View::make();
    auto inner = View::make();
    outer->addSubview(middle);
    middle->addSubview(inner);
    EXPECT_FALSE(inner->isRightToLeft());
    outer->setSemanticContent(View::SemanticContent::ForceRightToLeft);
    EXPECT_TRUE(inner->isRightToLeft());
    // The middle view is nearer to the inner one than the outer view is, so its setting wins
    // although the outer one still forces right to left.
    middle->setSemanticContent(View::SemanticContent::ForceLeftToRight);
    EXPECT_FALSE(inner->isRightToLeft());
}

TEST(ViewTests, RectanglesConvertToWindowCoordinates)
{
    auto window = Window::make();
    auto outer = View::make();
    auto inner = View::make();
    outer->setFrame(Rect(10, 20, 300, 300));
    inner->setFrame(Rect(5, 7, 100, 100));
    window->addSubview(outer);
    outer->addSubview(inner);
    // Origins add up along the chain: 10 + 5 = 15 and 20 + 7 = 27, while the size is unchanged.
    EXPECT_EQ(inner->convertRectToWindow(inner->bounds()), Rect(15, 27, 100, 100));
    // Rounds outward: the origin goes down to 0 and 1, and the far edges 10.6 and 4.6 go up to 11
    // and 5, giving a width of 11 and a height of 5 - 1 = 4.
    EXPECT_EQ(Rect(0.4, 1.6, 10.2, 3).integral(), Rect(0, 1, 11, 4));
    // Rectangles that do not meet give the default rectangle, not one with a negative size.
    EXPECT_EQ(Rect(0, 0, 10, 10).intersection(Rect(20, 20, 5, 5)), Rect());
}

}  // namespace
