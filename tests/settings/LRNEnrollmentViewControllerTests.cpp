/*
 * Presents the enrollment sheet for a class invitation on a simulated tablet and checks who is
 * filled in as the student, when "Add" is enabled, what reaches the delegate and how focus and
 * scrolling behave. The fixture builds the invitation, and present() wraps a new sheet in a
 * navigation controller and shows it from the root. Typed text goes through the window to
 * whichever field has the focus, so a test must know or set the focus before it types. The owner's
 * contact card decides the starting user and with it the starting focus, which is why setCard()
 * comes before present().
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/ManualClock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/orvellakit/pane/OVKUserTableViewCell.h"
#include "platform/orvellakit/product/OVKCourseInvitation.h"
#include "platform/orvellakit/product/OVKUser.h"
#include "platform/services/simulated/SimulatedTablet.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ScreenDriver.h"
#include "platform/ui/ScreenSnapshot.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ToolkitNotifications.h"
#include "platform/ui/Window.h"
#include "settings/LRNEnrollmentViewController.h"
#include "settings/LRNEnrollmentViewControllerDelegate.h"
#include "settings/LRNPinEntryCell.h"
#include "settings/LRNPinEntryView.h"
#include "support/SimulatedTabletRoot.h"

namespace {

// One call to the delegate, kept by value so that it can be compared after the sheet has closed.
struct Accepted {
    std::string course;
    Value::Dictionary information;
    std::string pin;
};

class AcceptRecorder final : public Object, public LRNEnrollmentViewControllerDelegate {
public:
    void didAcceptInvitationWithCourseIdentifier(LRNEnrollmentViewController&, const std::shared_ptr<const GVFControlGroupIdentifier>& course,
                                                 const Value::Dictionary& information, const std::string& pin) override
    {
        // A missing identifier is recorded as an empty string, so a test fails on the comparison
        // instead of crashing here.
        accepted.push_back({course ? course->stringValue() : "", information, pin});
    }
    std::vector<Accepted> accepted;
};

class EnrollmentSheetTest : public ::testing::Test {
protected:
    EnrollmentSheetTest()
    {
        // Filled through a mutable pointer first, because the member that keeps it points to
        // const.
        auto made = std::make_shared<OVKCourseInvitation>();
        made->courseIdentifier = GVFControlGroupIdentifier::fromString("6F1C4E0A-2B4D-4C59-8D7E-3A2B1C0D9E8F:7");
        made->courseName = "Math";
        made->instructorName = "Ms Lee";
        invitation = made;
        window->setRootViewController(root);
    }

    // The delegate is set before the sheet is shown. Returns void because ASSERT_TRUE needs that.
    void present(const std::optional<Value::Dictionary>& information)
    {
        sheet = LRNEnrollmentViewController::make(invitation, information);
        sheet->setDelegate(recorder);
        auto navigation = NavigationController::make(sheet);
        navigation->setModalPresentationStyle(ViewController::PresentationStyle::FormSheet);
        ASSERT_TRUE(root->presentViewController(navigation, true));
    }
    std::shared_ptr<LRNPinEntryView> entry()
    {
        // The sheet has the class in section 0, the user in section 1 and the code in section 2.
        // Call this and userCell() only after present(): the cast result is used unchecked.
        return std::dynamic_pointer_cast<LRNPinEntryCell>(sheet->tableView()->cellForRowAtIndexPath({2, 0}))->pinEntryView();
    }
    std::shared_ptr<OVKUserTableViewCell> userCell()
    {
        return std::dynamic_pointer_cast<OVKUserTableViewCell>(sheet->tableView()->cellForRowAtIndexPath({1, 0}));
    }
    static Value::Dictionary information(const OVKUser& user) { return user.dictionaryValue(); }
    void setCard() { tablet.tablet()->contactStore()->setMeContact(Contact{"me", "Ann", "Lee", "", "", std::nullopt}); }

    // Declared first, so the tablet exists before the clock, window and controllers are made and
    // is destroyed after them.
    SimulatedTabletRoot tablet;
    std::shared_ptr<ManualClock> clock = ManualClock::install();
    std::shared_ptr<Window> window = Window::make();
    std::shared_ptr<ViewController> root = ViewController::make();
    std::shared_ptr<const OVKCourseInvitation> invitation;
    std::shared_ptr<LRNEnrollmentViewController> sheet;
    std::shared_ptr<AcceptRecorder> recorder = std::make_shared<AcceptRecorder>();
};

TEST_F(EnrollmentSheetTest, TheStartingUserComesFromTheDefaultsTheOwnersCardOrNothing)
{
    OVKUser given;
    given.displayName = "Bo";
    // A user saved from the owner's card under an earlier name. The source marker makes the sheet
    // look at the card again: if there is one, its "Ann Lee" replaces "Old Name", otherwise the
    // saved name stays.
    OVKUser staleCard;
    staleCard.displayName = "Old Name";
    staleCard.userSource = Value(OVKUser::kMeCardUserSource);
    // Without any name the user is edited in place and gets the focus; with a name from either
    // source the user is only shown and the code gets it. Empty defaults count the same as none.
    const struct {
        const char* name;
        bool card;
        std::optional<Value::Dictionary> defaults;
        std::optional<std::string> shown;
        bool inPlace;
        bool userFocused;
    } cases[] = {
        {"nothing at all", false, std::nullopt, std::nullopt, true, true},
        {"empty defaults, no card", false, Value::Dictionary{}, std::nullopt, true, true},
        {"the owner's card", true, std::nullopt, "Ann Lee", false, false},
        {"defaults of another user", true, information(given), "Bo", false, false},
        {"defaults of the card, which changed since", true, information(staleCard), "Ann Lee", false, false},
        {"defaults of the card, which is gone", false, information(staleCard), "Old Name", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the card of the previous round, since the contact store is shared by all cases.
        tablet.tablet()->contactStore()->setMeContact(std::nullopt);
        if (c.card) setCard();
        present(c.defaults);
        EXPECT_EQ(sheet->studentUser()->displayName, c.shown);
        EXPECT_EQ(sheet->shouldEditInPlace(), c.inPlace);
        EXPECT_EQ(userCell()->isEditingInPlace(), c.inPlace);
        EXPECT_EQ(userCell()->nameField()->isFirstResponder(), c.userFocused);
        // Exactly one of the two fields may have the focus.
        EXPECT_EQ(entry()->isFirstResponder(), !c.userFocused);
        // Frees the root for the next round, whose present() asserts that the presentation
        // succeeds.
        root->dismissViewController(false);
    }
}

TEST_F(EnrollmentSheetTest, AddIsEnabledExactlyForAValidUserAndAWholeCode)
{
    present(std::nullopt);  // an empty user, edited in place
    const auto add = sheet->acceptButton();
    EXPECT_FALSE(add->isEnabled());
    entry()->becomeFirstResponder();
    // The code is complete after this, so the missing name is the one thing left that keeps "Add"
    // disabled.
    for (const char* digit : {"1", "2", "3", "4"}) window->typeText(digit);
    EXPECT_FALSE(add->isEnabled());  // no name yet
    userCell()->becomeFirstResponder();
    window->typeText("Ann");
    EXPECT_TRUE(add->isEnabled());
    entry()->becomeFirstResponder();
    // Takes the code from 1234 to 123, which disables "Add" again; the 9 typed next makes it 1239.
    // Any whole code will do, as the sheet does not compare it with anything.
    window->typeDeleteBackward();
    EXPECT_FALSE(add->isEnabled());
    window->typeText("9");
    EXPECT_TRUE(add->isEnabled());
    // Only the three cells of the sheet are registered.
    EXPECT_EQ(sheet->tableView()->dequeueReusableCell("PropertyCell"), nullptr);
}

TEST_F(EnrollmentSheetTest, AddHandsTheClassTheInformationAndTheCodeToTheDelegateAndCloses)
{
    setCard();
    present(std::nullopt);
    // The literal is split because a hex escape takes in every hex digit that follows: unsplit,
    // \xA1234 would be read as one escape. The two bytes are U+0661, the digit one, so the
    // delegate must get the ASCII code 1234.
    window->typeText("\xD9\xA1" "234");  // the focus is on the code; an Arabic-Indic one
    ASSERT_TRUE(ScreenDriver::perform(*window, ScreenDriver::Action::rightButton()));
    ASSERT_EQ(recorder->accepted.size(), 1u);
    EXPECT_EQ(recorder->accepted[0].course, "6F1C4E0A-2B4D-4C59-8D7E-3A2B1C0D9E8F:7");
    EXPECT_EQ(recorder->accepted[0].pin, "1234");
    // No defaults were passed, so the information must be that of the card's user.
    EXPECT_EQ(recorder->accepted[0].information, OVKUser::meCardUser()->dictionaryValue());
    EXPECT_EQ(root->presentedViewController(), nullptr);
}

TEST_F(EnrollmentSheetTest, CancelClosesTheSheetWithoutTellingTheDelegate)
{
    setCard();
    present(std::nullopt);
    // A valid user and a whole code, so everything "Add" needs is there and still nothing may be
    // handed over.
    window->typeText("1234");
    ASSERT_TRUE(ScreenDriver::perform(*window, ScreenDriver::Action::leftButton()));
    EXPECT_TRUE(recorder->accepted.empty());
    EXPECT_EQ(root->presentedViewController(), nullptr);
    // The code field had the focus; closing the sheet has to give it up, too.
    EXPECT_EQ(window->firstResponder(), nullptr);
}

TEST_F(EnrollmentSheetTest, TapsOnTheRowsMoveTheFocusAndSelectNothing)
{
    setCard();
    present(std::nullopt);
    ASSERT_TRUE(entry()->isFirstResponder());
    sheet->tableView()->tapRow({1, 0});
    EXPECT_FALSE(entry()->isFirstResponder());
    sheet->tableView()->tapRow({2, 0});
    EXPECT_TRUE(entry()->isFirstResponder());
    // The taps act on the focus alone and leave no row highlighted.
    EXPECT_FALSE(sheet->tableView()->indexPathForSelectedRow());
}

TEST_F(EnrollmentSheetTest, TheTableScrollsOnlyWhenItsContentDoesNotFitAboveTheKeyboard)
{
    setCard();
    present(std::nullopt);
    const auto table = sheet->tableView();
    const double content = table->contentSize().height;
    const Rect inWindow = table->convertRectToWindow(table->bounds());
    // Posts the notification the system sends once the keyboard is up, with a frame that reaches
    // from the given top to the bottom of a window 768 wide and 1024 high.
    const auto keyboardAt = [&](double top) {
        NotificationCenter::defaultCenter()->post(std::string(kKeyboardDidShowNotification), nullptr,
                                                  {{std::string(kKeyboardFrameEndXKey), Value(0.0)},
                                                   {std::string(kKeyboardFrameEndYKey), Value(top)},
                                                   {std::string(kKeyboardFrameEndWidthKey), Value(768.0)},
                                                   {std::string(kKeyboardFrameEndHeightKey), Value(1024.0 - top)}});
    };
    // Visible height = frame height − covered height − navigation bar height (44).
    const double fits = inWindow.minY() + content + 44;  // a keyboard top that leaves exactly the content
    keyboardAt(fits);
    // An exact fit still counts as fitting; one point less turns scrolling on.
    EXPECT_FALSE(table->isScrollEnabled());
    keyboardAt(fits - 1);
    EXPECT_TRUE(table->isScrollEnabled());
    // A keyboard of height zero covers nothing, so only the table's own height less the bar
    // decides.
    keyboardAt(1024);
    EXPECT_EQ(table->isScrollEnabled(), content > table->frame().height() - 44);
}

TEST_F(EnrollmentSheetTest, TheSheetReadsAsTeacherInformationAndCode)
{
    setCard();
    present(std::nullopt);
    window->typeText("12");
    const std::string snapshot = ScreenSnapshot::text(*window);
    // Drops the text of the root behind the sheet, which is not under test.
    const std::string sheetText = snapshot.substr(snapshot.find("sheet"));
    // The three escaped bytes are an en dash, shown for each place still empty: "12" reads as
    // "12––", and "Add" is disabled for the same reason.
    EXPECT_EQ(sheetText,
              "sheet \"Add Math\" left \"Cancel\" right \"Add\" disabled\n"
              "  row \"Math, Ms Lee\"\n"
              "  header \"MY INFORMATION\"\n"
              "  row \"Ann Lee\"\n"
              "  row \"Enter the code provided by the teacher to add this class:\" input \"\" \"12\xE2\x80\x93\xE2\x80\x93\" focus\n"
              "  footer \"Adding this class allows the teacher to access and control your Tabrix, including opening apps, navigating to "
              "websites and document pages, to assist you with learning in the classroom.\"\n");
    // The hidden header of the first section leaves no line in the text, so its height is checked
    // here.
    EXPECT_EQ(sheet->tableView()->headerHeight(0), LRNEnrollmentViewController::kHiddenHeaderHeight);
}

}  // namespace
