/*
 * Puts a list screen in a window, reads the window as text and drives it with simulated actions.
 * The screen's specifiers name cell classes that the class registry turns into the cells defined
 * here. Their order in buildSpecifiers fixes both the order of the snapshot's lines and the
 * section and row numbers that the actions use, so a change there has to be carried into the
 * tests. The effect of an action is read back from a new snapshot or from a counter on the screen.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/ClassRegistry.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ScreenDriver.h"
#include "platform/ui/ScreenSnapshot.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"
#include "platform/ui/list/ListCell.h"
#include "platform/ui/list/ListController.h"
#include "platform/ui/list/Specifier.h"

namespace {

// A row that waits: a running spinner and an information button.
class WaitingCell final : public ListCell {
public:
    std::string_view className() const override { return "TestWaitingCell"; }
    void setUp(Style style, const std::string& reuseIdentifier) override
    {
        ListCell::setUp(style, reuseIdentifier);
        auto spinner = ActivityIndicatorView::make();
        contentView()->addSubview(spinner);
        // A running spinner adds the word "spinner" to the row's line, and the button below gives
        // "accessory info".
        spinner->startAnimating();
        setAccessoryView(Button::make(Button::Type::InfoLight));
    }
};

// A row with a name entry.
class NameCell final : public ListCell {
public:
    std::string_view className() const override { return "TestNameCell"; }
    void setUp(Style style, const std::string& reuseIdentifier) override
    {
        ListCell::setUp(style, reuseIdentifier);
        field = TextField::make();
        // The snapshot prints the placeholder as the first quoted string after "input" and the
        // typed text as the second.
        field->setPlaceholder("First Name");
        contentView()->addSubview(field);
    }
    std::shared_ptr<TextField> field;
};

// Runs during static initialization, so both names are known before a test builds a screen.
// Because of the &&, the second class is registered only if the first registration returns true.
const bool registered = ClassRegistry::shared().registerClass("TestWaitingCell", [] { return std::make_shared<WaitingCell>(); }) &&
                        ClassRegistry::shared().registerClass("TestNameCell", [] { return std::make_shared<NameCell>(); });

class TestScreen final : public ListController {
public:
    static std::shared_ptr<TestScreen> make()
    {
        auto screen = std::shared_ptr<TestScreen>(new TestScreen());
        screen->setTitle("Test \"Pane\"");
        screen->navigationItem().rightBarButtonItem =
            BarButtonItem::make("Add", BarButtonItem::Style::Done, screen, [](Object& target, BarButtonItem&) {
                // The cast holds because the target handed to the button is this same screen.
                static_cast<TestScreen&>(target).adds++;
            });
        // Disabled on purpose: the snapshot must say so, and the driver must refuse to press it.
        screen->navigationItem().rightBarButtonItem->setEnabled(false);
        return screen;
    }
    std::string_view className() const override { return "TestScreen"; }
    // A group opens a section and takes no row number. Section 0 thus has Join Classes, No
    // Classes, Add Math and the name entry as rows 0 to 3, and section 1 has Always and Never as
    // rows 0 and 1.
    std::vector<std::shared_ptr<Specifier>> buildSpecifiers() override
    {
        auto group = Specifier::group("CLASSES");
        // The line break checks escaping: the snapshot writes it as a backslash and an n, which
        // keeps the footer on one line.
        group->setFooterText("Two lines\nof footer");
        auto link = Specifier::make("Join Classes", Specifier::Kind::Link);
        link->setValueGetter(sharedAs<Object>(), [](Object&, Specifier&) { return std::optional<std::string>("Manually"); });
        auto none = Specifier::make("No Classes", Specifier::Kind::Static);
        none->setEnabled(false);
        auto waiting = Specifier::make("Add Math", Specifier::Kind::Button);
        waiting->setCellClassName("TestWaitingCell");
        waiting->setButtonAction(sharedAs<Object>(), [](Object& target, Specifier&) {
            auto& screen = static_cast<TestScreen&>(target);
            auto alert = AlertController::make("Error", "It went \"wrong\"");
            // The action holds the screen by reference, so it relies on the fixture's pointer to
            // keep the screen alive until the alert is answered.
            alert->addAction({"OK", AlertController::ActionStyle::Default, [&screen] { screen.acknowledged++; }});
            screen.presentViewController(alert, true);
        });
        // Without a title the row reads as an empty pair of quotes.
        auto name = Specifier::make(std::nullopt, Specifier::Kind::Static);
        name->setCellClassName("TestNameCell");
        auto radio = Specifier::group();
        radio->setRadioGroup(true);
        auto always = Specifier::make("Always", Specifier::Kind::Static);
        auto never = Specifier::make("Never", Specifier::Kind::Static);
        // The check mark starts on Never, so a tap on Always has to move it.
        radio->setRadioGroupCheckedSpecifier(never);
        return {group, link, none, waiting, name, radio, always, never};
    }
    int adds = 0;
    int acknowledged = 0;
};

class ScreenSnapshotTest : public ::testing::Test {
protected:
    // The window and the screen already exist here, since member initializers run before SetUp.
    void SetUp() override { window->setRootViewController(NavigationController::make(screen)); }
    bool perform(ScreenDriver::Action action, std::string* why = nullptr) { return ScreenDriver::perform(*window, action, why); }

    std::shared_ptr<Window> window = Window::make();
    std::shared_ptr<TestScreen> screen = TestScreen::make();
};

TEST_F(ScreenSnapshotTest, TheScreenReadsAsALinePerHeaderRowAndFooter)
{
    // Compares the whole text, so an extra line, a changed order or different indentation also
    // fails. The radio group has neither title nor footer and adds no line of its own.
    EXPECT_EQ(ScreenSnapshot::text(*window),
              "screen \"Test \\\"Pane\\\"\" right \"Add\" disabled\n"
              "  header \"CLASSES\"\n"
              "  row \"Join Classes\" value \"Manually\" accessory disclosure\n"
              "  row \"No Classes\" disabled\n"
              "  row \"Add Math\" accessory info spinner\n"
              "  row \"\" input \"First Name\" \"\"\n"
              "  footer \"Two lines\\nof footer\"\n"
              "  row \"Always\"\n"
              "  row \"Never\" mark\n");
}

TEST_F(ScreenSnapshotTest, ActionsReachTheTopLayerOnly)
{
    auto type = ScreenDriver::Action::type(0, 3, 0, "Ann Lee");
    ASSERT_TRUE(perform(type));
    EXPECT_NE(ScreenSnapshot::text(*window).find("  row \"\" input \"First Name\" \"Ann Lee\" focus\n"), std::string::npos);
    // Typing replaces what the field holds: the result is "Bo", not "Ann LeeBo".
    type.text = "Bo";
    ASSERT_TRUE(perform(type));
    EXPECT_NE(ScreenSnapshot::text(*window).find("input \"First Name\" \"Bo\" focus"), std::string::npos);

    std::string why;
    EXPECT_FALSE(perform(ScreenDriver::Action::rightButton(), &why));
    EXPECT_EQ(why, "the button is disabled");
    EXPECT_FALSE(perform(ScreenDriver::Action::tapRow(0, 1), &why));
    EXPECT_EQ(why, "the row is disabled");
    // The test screen is the only one in the navigation controller, so there is nothing to go back
    // to.
    EXPECT_FALSE(perform(ScreenDriver::Action::back(), &why));

    ASSERT_TRUE(perform(ScreenDriver::Action::tapRow(1, 0)));
    EXPECT_NE(ScreenSnapshot::text(*window).find("  row \"Always\" mark\n"), std::string::npos);

    // Row 2 of section 0 is Add Math, whose button action presents the alert.
    ASSERT_TRUE(perform(ScreenDriver::Action::tapRow(0, 2)));
    const std::string withAlert = ScreenSnapshot::text(*window);
    EXPECT_NE(withAlert.find("alert \"Error\" message \"It went \\\"wrong\\\"\"\n  action \"OK\"\n"), std::string::npos) << withAlert;
    // The same tap worked before the alert came up, so the refusal is due to the alert alone.
    EXPECT_FALSE(perform(ScreenDriver::Action::tapRow(1, 0), &why));
    EXPECT_EQ(why, "an alert is on screen");
    // The alert has one action, at index 0; an index beyond it fails and leaves the alert up for
    // the next step.
    EXPECT_FALSE(perform(ScreenDriver::Action::alertButton(3), &why));
    ASSERT_TRUE(perform(ScreenDriver::Action::alertButton(0)));
    EXPECT_EQ(screen->acknowledged, 1);
    // Answering the alert also takes it off the screen, without a separate dismissal.
    EXPECT_EQ(ScreenSnapshot::text(*window).find("alert"), std::string::npos);
}

}  // namespace
