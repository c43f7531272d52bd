/*
 * Checks how a ListController turns a flat list of specifiers into table sections, cells and tap
 * behaviour. TestList supplies the rows, and the helper classes are registered by name so that the
 * list can make a header, a cell and a pushed screen from strings alone. The fixture puts the list
 * in a navigation controller inside a window; the tests then read the table or tap its rows, while
 * TestList records what reached it in builds, pressed and taps. The index paths in the tests
 * follow from the order of the specifiers in buildSpecifiers, so a row added or moved there shifts
 * them.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/ClassRegistry.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"
#include "platform/ui/list/ListCell.h"
#include "platform/ui/list/ListController.h"
#include "platform/ui/list/ListHeaderFooterView.h"
#include "platform/ui/list/Specifier.h"

namespace {

// A header view known by name, made from its group.
class BadgeHeaderView final : public View, public ListHeaderFooterView {
public:
    std::string_view className() const override { return "TestBadgeHeaderView"; }
    // A group without a title gives an empty name, not a missing one.
    void setUpWithSpecifier(const std::shared_ptr<Specifier>& group) override { name = group->title().value_or(""); }
    // The result depends on the width passed in, so the test can tell that the table asked with
    // its real width: 768 gives 76.8.
    double preferredHeightForWidth(double width) override { return width / 10; }
    std::string accessibilityLabel() const override { return name; }
    std::string name;
};

// A cell known by name that shows whether its row was known before it was set up.
class BadgeCell final : public ListCell {
public:
    std::string_view className() const override { return "TestBadgeCell"; }
    void setUp(Style style, const std::string& reuseIdentifier) override
    {
        ListCell::setUp(style, reuseIdentifier);
        // setUp gets only a style and a reuse identifier, so this is true only if the list handed
        // the cell its row before calling setUp.
        rowKnownAtSetUp = specifier() != nullptr;
    }
    bool rowKnownAtSetUp = false;
};

// A pushed screen.
class DetailScreen final : public ListController {
public:
    std::string_view className() const override { return "TestDetailScreen"; }
};

// The classes are registered while this constant is initialised, so the names are known before a
// test builds a list. The strings must match those given to setHeaderViewClassName,
// setCellClassName and setDetailControllerClassName below. Because of the &&, a registration that
// returns false skips those after it.
const bool registered = ClassRegistry::shared().registerClass("TestBadgeHeaderView", [] { return std::make_shared<BadgeHeaderView>(); }) &&
                        ClassRegistry::shared().registerClass("TestBadgeCell", [] { return std::make_shared<BadgeCell>(); }) &&
                        ClassRegistry::shared().registerClass("TestDetailScreen", [] { return std::make_shared<DetailScreen>(); });

class TestList final : public ListController {
public:
    static std::shared_ptr<TestList> make() { return std::shared_ptr<TestList>(new TestList()); }
    std::string_view className() const override { return "TestList"; }

    std::vector<std::shared_ptr<Specifier>> buildSpecifiers() override
    {
        // Counts full builds. The link's value shows the count, so a test can see in a cell which
        // build is current: "value 1" at first, "value 2" after one rebuild.
        ++builds;
        auto loose = Specifier::make("Loose", Specifier::Kind::Static);
        auto group = Specifier::group("ACTIONS");
        group->setHeaderViewClassName("TestBadgeHeaderView");
        group->setFooterText("Footer text");
        auto button = Specifier::make("Press", Specifier::Kind::Button);
        // The target comes back as a plain Object; the cast holds because the list passes itself
        // as the target. The lambda captures nothing and reaches the list only through that
        // argument.
        button->setButtonAction(sharedAs<Object>(), [](Object& target, Specifier& specifier) {
            static_cast<TestList&>(target).pressed.push_back(specifier.identifier());
        });
        button->setCellClassName("TestBadgeCell");
        auto link = Specifier::make("Open", Specifier::Kind::Link);
        link->setDetailControllerClassName("TestDetailScreen");
        // Set by hand so that it differs from the title. Rows without this call are known by their
        // title, as "Press" and "Two" are in the tests.
        link->setIdentifier("open-id");
        // The text is worked out when the getter is called, from the value builds has at that
        // moment.
        link->setValueGetter(sharedAs<Object>(), [](Object& target, Specifier&) {
            return std::optional<std::string>("value " + std::to_string(static_cast<TestList&>(target).builds));
        });
        auto off = Specifier::make("Off", Specifier::Kind::Button);
        off->setEnabled(false);
        // The action is there so that a tap getting through to the disabled row would leave "off"
        // in pressed.
        off->setButtonAction(sharedAs<Object>(), [](Object& target, Specifier&) { static_cast<TestList&>(target).pressed.push_back("off"); });
        auto radio = Specifier::group();
        radio->setRadioGroup(true);
        auto one = Specifier::make("One", Specifier::Kind::Static);
        auto two = Specifier::make("Two", Specifier::Kind::Static);
        radio->setRadioGroupCheckedSpecifier(one);
        // A group opens a section and the rows after it belong to it. The sections are therefore 0
        // with Loose, 1 with Press, Open and Off, and 2 with One and Two, which puts Open at {1,
        // 1} and Two at {2, 1}.
        return {loose, group, button, link, off, radio, one, two};
    }
    void didSelectRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) override
    {
        // The base class must go first, because the entry below records the state it leaves. For a
        // tap on Two the group already names Two, giving "Two checked Two"; recorded before this
        // call, it would still name One.
        ListController::didSelectRowAtIndexPath(tableView, indexPath);
        // Null for a row that stands before the first group, such as Loose, hence the check below.
        const auto group = groupOfSpecifier(*specifierAtIndexPath(indexPath));
        taps.push_back(specifierAtIndexPath(indexPath)->identifier() + (group && group->radioGroupCheckedSpecifier()
                                                                            ? " checked " + group->radioGroupCheckedSpecifier()->identifier()
                                                                            : ""));
    }

    int builds = 0;
    std::vector<std::string> pressed;
    std::vector<std::string> taps;
};

// Shows the list as the root of a navigation controller in a window, so that links have somewhere
// to push to.
class ListControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window->setRootViewController(navigation);
        table = list->tableView();
    }
    std::shared_ptr<Window> window = Window::make();
    std::shared_ptr<TestList> list = TestList::make();
    // Built from list, so it must stay declared after it: members are initialised in the order of
    // declaration.
    std::shared_ptr<NavigationController> navigation = NavigationController::make(list);
    std::shared_ptr<TableView> table;
};

TEST_F(ListControllerTest, GroupsStartSectionsWithTheirTitlesFootersAndHeaderViews)
{
    // Two groups make three sections, because the row before the first group gets one of its own.
    ASSERT_EQ(table->numberOfSections(), 3);
    EXPECT_EQ(table->numberOfRowsInSection(0), 1);  // the row before the first group
    EXPECT_EQ(table->headerTitle(0), std::nullopt);
    EXPECT_EQ(table->numberOfRowsInSection(1), 3);
    EXPECT_EQ(table->headerTitle(1), "ACTIONS");
    EXPECT_EQ(table->footerTitle(1), "Footer text");
    const auto header = std::dynamic_pointer_cast<BadgeHeaderView>(table->headerView(1));
    ASSERT_TRUE(header);
    EXPECT_EQ(header->name, "ACTIONS");
    EXPECT_EQ(table->headerHeight(1), 76.8);  // a tenth of the window's width
    // The radio group names no header class, so there is no view for it.
    EXPECT_EQ(table->headerView(2), nullptr);
}

TEST_F(ListControllerTest, CellsShowTheirRowsAndAreMadeByClassNameWithTheRowKnown)
{
    // The cast succeeds only if the cell was made from the class name set on the row.
    const auto button = std::dynamic_pointer_cast<BadgeCell>(table->cellForRowAtIndexPath({1, 0}));
    ASSERT_TRUE(button);
    EXPECT_TRUE(button->rowKnownAtSetUp);
    EXPECT_EQ(button->specifier()->identifier(), "Press");
    const auto link = table->cellForRowAtIndexPath({1, 1});
    EXPECT_EQ(*link->textLabel()->text(), "Open");
    // The 1 also shows that the rows had been built just once by the time the cell was filled.
    EXPECT_EQ(*link->detailTextLabel()->text(), "value 1");
    EXPECT_EQ(link->accessoryType(), TableViewCell::Accessory::DisclosureIndicator);
    EXPECT_FALSE(table->cellForRowAtIndexPath({1, 2})->isUserInteractionEnabled());
    EXPECT_EQ(table->cellForRowAtIndexPath({2, 0})->accessoryType(), TableViewCell::Accessory::Checkmark);
    EXPECT_EQ(table->cellForRowAtIndexPath({2, 1})->accessoryType(), TableViewCell::Accessory::None);
}

TEST_F(ListControllerTest, TheDefaultTapRunsButtonsPushesLinksAndMarksRadioRowsBeforeTheSubclass)
{
    table->tapRow({1, 0});
    table->tapRow({1, 2});  // disabled: nothing
    table->tapRow({2, 1});
    EXPECT_EQ(list->pressed, (std::vector<std::string>{"Press"}));
    // The mark moves: One was checked by buildSpecifiers and loses it when Two is tapped.
    EXPECT_EQ(table->cellForRowAtIndexPath({2, 1})->accessoryType(), TableViewCell::Accessory::Checkmark);
    EXPECT_EQ(table->cellForRowAtIndexPath({2, 0})->accessoryType(), TableViewCell::Accessory::None);

    table->tapRow({1, 1});
    ASSERT_EQ(navigation->viewControllers().size(), 2u);
    auto detail = std::dynamic_pointer_cast<DetailScreen>(navigation->topViewController());
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->parentController(), list);
    EXPECT_EQ(detail->specifier()->identifier(), "open-id");
    // The disabled row is absent, so its tap did not reach didSelectRowAtIndexPath either. "Press"
    // and "open-id" have no "checked" part, since their group has no checked row.
    EXPECT_EQ(list->taps, (std::vector<std::string>{"Press", "Two checked Two", "open-id"}));

    detail->popController(true);
    EXPECT_EQ(navigation->viewControllers().size(), 1u);
    // Its parent is weak: nothing keeps the screen once it is popped.
    const std::weak_ptr<DetailScreen> gone = detail;
    // Drops the test's own reference, which would otherwise keep the screen alive and the check
    // below from passing.
    detail.reset();
    EXPECT_TRUE(gone.expired());
}

TEST_F(ListControllerTest, RowsAreKeptUntilAFullRebuildAndOneRowReloadsByIdentifier)
{
    // Called for its effect: asking for the section count needs the rows, so they exist from here
    // on.
    table->numberOfSections();
    EXPECT_EQ(list->builds, 1);
    const auto before = list->specifierForID("open-id");
    list->reloadSpecifierID("open-id", true);
    EXPECT_EQ(list->specifierForID("open-id"), before);
    // Section 1, row 1 is Open, and the true passed above shows as "automatic".
    EXPECT_EQ(table->updateLog().back(), "reload rows 1.1 automatic");
    list->reloadSpecifierID("nothing", false);
    // The unknown identifier added no entry; the one left is from the reload before it.
    EXPECT_EQ(table->updateLog().size(), 1u);

    list->reloadSpecifiers();
    EXPECT_EQ(list->builds, 2);
    // before still holds the old specifier, so its address cannot be reused and the comparison
    // shows that a new one was made.
    EXPECT_NE(list->specifierForID("open-id"), before);
    EXPECT_EQ(*table->cellForRowAtIndexPath({1, 1})->detailTextLabel()->text(), "value 2");
}

TEST_F(ListControllerTest, AnActionTargetIsHeldWeakly)
{
    auto specifier = Specifier::make("Press", Specifier::Kind::Button);
    int calls = 0;
    {
        // This block holds the target's only lasting owner, so the target dies at the closing
        // brace if the specifier keeps no strong reference.
        auto target = View::make();
        specifier->setButtonAction(target, [&](Object&, Specifier&) { ++calls; });
        specifier->setValueGetter(target, [](Object&, Specifier&) { return std::optional<std::string>("v"); });
        specifier->performButtonAction();
        EXPECT_EQ(specifier->value(), "v");
    }
    // With the target gone the action does nothing, so calls stays at 1, and the getter yields no
    // value instead of "v".
    specifier->performButtonAction();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(specifier->value(), std::nullopt);
}

}  // namespace
