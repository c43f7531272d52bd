/*
 * Checks the user model, the table cell that edits a user's name, and the avatar that shows a
 * contact's initials. The cell has two ways to edit: typing in its own field, which tells the
 * delegate at each change, and a presented editor, which tells it once on Done. The cell tests put
 * it in a real window, because first responder, typing and presentation all go through the window
 * and its view controllers.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/orvellakit/pane/OVKUserEditorViewController.h"
#include "platform/orvellakit/pane/OVKUserTableViewCell.h"
#include "platform/orvellakit/pane/OVKUserTableViewCellDelegate.h"
#include "platform/orvellakit/product/OVKUser.h"
#include "platform/services/simulated/SimulatedTablet.h"
#include "platform/ui/ContactAvatarViewController.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ScreenDriver.h"
#include "platform/ui/ScreenSnapshot.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"
#include "support/SimulatedTabletRoot.h"

namespace {

// A nullopt name is left unset, which differs from a blank one such as " ". The validity test
// needs both.
std::shared_ptr<OVKUser> user(std::optional<std::string> display, std::optional<std::string> given, std::optional<std::string> family)
{
    auto made = std::make_shared<OVKUser>();
    made->displayName = std::move(display);
    made->givenName = std::move(given);
    made->familyName = std::move(family);
    return made;
}

TEST(OVKUserTests, AUserIsValidWithAnyNameThatIsNotBlank)
{
    // Any one name is enough, but a space, tab or newline counts as no name, so a user with three
    // blank names is as invalid as one with none.
    const struct {
        const char* name;
        std::shared_ptr<OVKUser> user;
        bool valid;
    } cases[] = {
        {"no names", user(std::nullopt, std::nullopt, std::nullopt), false},
        {"blank names", user(" ", "\t", "\n"), false},
        {"a display name", user("Ann", std::nullopt, std::nullopt), true},
        {"a given name", user(std::nullopt, "Ann", std::nullopt), true},
        {"a family name only", user(std::nullopt, std::nullopt, "Lee"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.user->isValid(), c.valid);
    }
}

TEST(OVKUserTests, TheMeCardUserIsTheOwnersCardWhileThereIsOne)
{
    SimulatedTabletRoot root;
    EXPECT_EQ(OVKUser::meCardUser(), nullptr);
    // The contact holds no display name: "Ann Lee" is put together from its given and family
    // names.
    root.tablet()->contactStore()->setMeContact(Contact{"me", "Ann", "Lee", "an", "li", Value::Data{1, 2}});
    const auto card = OVKUser::meCardUser();
    ASSERT_TRUE(card);
    EXPECT_EQ(card->displayName, "Ann Lee");
    EXPECT_EQ(card->givenName, "Ann");
    EXPECT_EQ(card->phoneticFamilyName, "li");
    EXPECT_EQ(card->userImageData, (Value::Data{1, 2}));
    EXPECT_TRUE(card->isMeCardUser());
    // The mark survives the dictionary form, as a stored student information keeps it.
    EXPECT_TRUE(OVKUser::makeWithDictionary(card->dictionaryValue())->isMeCardUser());
    // The mark is not worked out from the names: a user built by hand with the owner's names does
    // not carry it.
    EXPECT_FALSE(user("Ann Lee", "Ann", "Lee")->isMeCardUser());
}

// Reads the name from the cell during the callback, so it also checks that the user is changed
// before the delegate is told. An unset name is recorded as "(none)".
class EditRecorder final : public Object, public OVKUserTableViewCellDelegate {
public:
    void userTableViewCellDidEditUser(OVKUserTableViewCell& cell) override { edits.push_back(cell.user()->displayName.value_or("(none)")); }
    std::vector<std::string> edits;
};

class UserCellTest : public ::testing::Test {
protected:
    // The cell must be in the window's view tree before it can take the keyboard. The delegate is
    // set before the user, and the edit lists below hold no entry for that, so setUser() does not
    // count as an edit.
    void SetUp() override
    {
        window->setRootViewController(NavigationController::make(screen));
        cell->setUp(TableViewCell::Style::Default, "UserCell");
        screen->view()->addSubview(cell);
        cell->setDelegate(recorder);
        cell->setUser(user("Ann", "Ann", std::nullopt));
    }
    std::shared_ptr<Window> window = Window::make();
    std::shared_ptr<ViewController> screen = ViewController::make();
    std::shared_ptr<OVKUserTableViewCell> cell = OVKUserTableViewCell::makeEmpty();
    std::shared_ptr<EditRecorder> recorder = std::make_shared<EditRecorder>();
};

TEST_F(UserCellTest, EditingInPlaceTypesTheNameIntoTheUser)
{
    // Outside in-place editing the cell refuses to become first responder.
    EXPECT_FALSE(cell->becomeFirstResponder());
    EXPECT_EQ(*cell->textLabel()->text(), "Ann");
    cell->setEditingInPlace(true);
    ASSERT_TRUE(cell->becomeFirstResponder());
    EXPECT_TRUE(cell->nameField()->isFirstResponder());
    // Each delete is an edit of its own: "Ann" becomes "An", then "A", then nothing. An emptied
    // field leaves the display name unset instead of storing an empty string.
    for (int i = 0; i < 3; ++i) window->typeDeleteBackward();
    // The whole string arrives as one edit, and the spaces around it are trimmed before the name
    // is stored.
    window->typeText(" Bo ");
    EXPECT_EQ(recorder->edits, (std::vector<std::string>{"An", "A", "(none)", "Bo"}));
    EXPECT_EQ(cell->user()->displayName, "Bo");
    EXPECT_TRUE(cell->resignFirstResponder());
    EXPECT_EQ(window->firstResponder(), nullptr);
}

TEST_F(UserCellTest, WithAPresentingScreenTheEditorChangesTheNames)
{
    cell->beginEditing();  // no presenting screen: nothing to edit in
    EXPECT_EQ(screen->presentedViewController(), nullptr);

    cell->setPresentingViewController(screen);
    cell->beginEditing();
    // The editor is wrapped in a navigation controller of its own, whose bar carries the Cancel
    // and Done buttons used below.
    const auto presented = std::dynamic_pointer_cast<NavigationController>(screen->presentedViewController());
    ASSERT_TRUE(presented);
    EXPECT_TRUE(std::dynamic_pointer_cast<OVKUserEditorViewController>(presented->topViewController()));
    // The text becomes the family name, trimmed to "Lee". The given name "Ann" is already filled
    // in from the user.
    ASSERT_TRUE(ScreenDriver::perform(*window, ScreenDriver::Action::type(0, 1, 0, " Lee ")));
    EXPECT_NE(ScreenSnapshot::text(*window).find("sheet \"Name\" left \"Cancel\" right \"Done\"\n"), std::string::npos);
    ASSERT_TRUE(ScreenDriver::perform(*window, ScreenDriver::Action::rightButton()));
    EXPECT_EQ(screen->presentedViewController(), nullptr);
    // One edit for the whole visit, reported on Done. The display name is rebuilt from both parts,
    // so "Ann" becomes "Ann Lee" and the label follows.
    EXPECT_EQ(recorder->edits, (std::vector<std::string>{"Ann Lee"}));
    EXPECT_EQ(cell->user()->familyName, "Lee");
    EXPECT_EQ(*cell->textLabel()->text(), "Ann Lee");

    // Cancel changes nothing.
    cell->beginEditing();
    ASSERT_TRUE(ScreenDriver::perform(*window, ScreenDriver::Action::leftButton()));
    // Still the single edit from Done above.
    EXPECT_EQ(recorder->edits.size(), 1u);
}

TEST(ContactAvatarTests, TheAvatarShowsTheInitialsOfTheFirstContact)
{
    auto avatar = ContactAvatarViewController::make();
    EXPECT_EQ(avatar->monogram(), "");
    avatar->setContacts({Contact{"", "Émile", "Zola", "", "", std::nullopt}, Contact{"", "Ann", "Lee", "", "", std::nullopt}});
    // Only the first contact counts, otherwise "AL" could appear. "É" takes two bytes in UTF-8, so
    // the initial has to be cut as a whole character and not as one byte.
    EXPECT_EQ(avatar->monogram(), "ÉZ");
    EXPECT_EQ(avatar->view()->accessibilityLabel(), "ÉZ");
}

}  // namespace
