#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/orvellakit/product/OVKConstants.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/Color.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ScreenDriver.h"
#include "platform/ui/ScreenSnapshot.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"
#include "settings/LRNPropertyValueCell.h"
#include "settings/LRNStudentInformationViewController.h"
#include "settings/LRNStudentInformationViewControllerDelegate.h"
#include "support/TestPictures.h"

namespace {

std::vector<std::string> descriptions(const LayoutConstraints& constraints)
{
    std::vector<std::string> out;
    for (const auto& constraint : constraints) out.push_back(constraint->description());
    return out;
}

TEST(PropertyValueCellTest, ElevenRulesPerPassWithTheImageColumnOpenOnlyForAnImage)
{
    const auto cell = LRNPropertyValueCell::makeEmpty();
    cell->setUp(TableViewCell::Style::Default, "NameCell");
    EXPECT_FALSE(cell->translatesAutoresizingMaskIntoConstraints());
    EXPECT_FALSE(cell->valueField()->translatesAutoresizingMaskIntoConstraints());
    EXPECT_EQ(cell->nameLabelWidthConstraint()->constant(), 100.0);
    EXPECT_TRUE(cell->nameLabelWidthConstraint()->isActive());
    EXPECT_EQ(cell->detailLabel()->contentHuggingPriority(View::Axis::Horizontal), 750);
    EXPECT_EQ(cell->detailLabel()->textColor(), Color::systemGray());
    ASSERT_TRUE(cell->needsUpdateConstraints());
    cell->updateConstraintsIfNeeded();
    const auto first = cell->activeConstraints();
    EXPECT_EQ(descriptions(first), (std::vector<std::string>{
                                       "nameLabel.leading = contentView.margins.leading @1000",
                                       "nameLabel.centerY = contentView.centerY @1000",
                                       "valueImageView.leading = nameLabel.trailing @1000",
                                       "valueImageView.centerY = contentView.centerY @1000",
                                       "valueImageView.width = 0 @1000",
                                       "valueImageView.height = valueImageView.width @1000",
                                       "valueField.leading = valueImageView.trailing + 8 @1000",
                                       "valueField.centerY = contentView.centerY @1000",
                                       "detailLabel.leading = valueField.trailing + 8 @1000",
                                       "detailLabel.trailing = contentView.trailing - 12 @1000",
                                       "detailLabel.centerY = contentView.centerY @1000",
                                   }));

    // With an image the column opens: 32 points square, 8 after the name; the first pass is gone.
    cell->valueImageView()->setImage(Image::makeWithData(pngPictureOfSize(4, 4)));
    cell->setNeedsUpdateConstraints();
    cell->updateConstraintsIfNeeded();
    const auto second = cell->activeConstraints();
    ASSERT_EQ(second.size(), 11u);
    EXPECT_EQ(second[2]->description(), "valueImageView.leading = nameLabel.trailing + 8 @1000");
    EXPECT_EQ(second[4]->description(), "valueImageView.width = 32 @1000");
    for (const auto& old : first) EXPECT_FALSE(old->isActive());
    for (const auto& now : second) EXPECT_TRUE(now->isActive());

    Accessibility::setDarkerSystemColorsEnabled(true);
    const auto darker = LRNPropertyValueCell::makeEmpty();
    darker->setUp(TableViewCell::Style::Default, "NameCell");
    EXPECT_EQ(darker->detailLabel()->textColor(), Color::white(0.25, 1.0));
    Accessibility::setDarkerSystemColorsEnabled(false);
}

class Reported final : public Object, public LRNStudentInformationViewControllerDelegate {
public:
    void studentInformationDidChange(LRNStudentInformationViewController&, const Value::Dictionary& information) override
    {
        reports.push_back(information);
    }
    std::vector<Value::Dictionary> reports;
};

Value::Dictionary names(std::optional<std::string> display, std::optional<std::string> given, std::optional<std::string> family)
{
    Value::Dictionary information;
    if (display) information[std::string(kOVKAdHocConfigurationStudentDisplayNameKey)] = Value(*display);
    if (given) information[std::string(kOVKAdHocConfigurationStudentGivenNameKey)] = Value(*given);
    if (family) information[std::string(kOVKAdHocConfigurationStudentFamilyNameKey)] = Value(*family);
    return information;
}

class NameEditorTest : public ::testing::Test {
protected:
    void show(std::optional<Value::Dictionary> card, bool usesCard, Value::Dictionary custom = {})
    {
        editor = LRNStudentInformationViewController::make();
        editor->setMeCardInformation(std::move(card));
        editor->setUsesMeCard(usesCard);
        editor->setCustomInformation(std::move(custom));
        editor->setDelegate(reported);
        window->setRootViewController(NavigationController::make(editor));
    }
    std::string text() { return ScreenSnapshot::text(*window); }
    bool perform(ScreenDriver::Action action) { return ScreenDriver::perform(*window, action); }

    std::shared_ptr<Window> window = Window::make();
    std::shared_ptr<LRNStudentInformationViewController> editor;
    std::shared_ptr<Reported> reported = std::make_shared<Reported>();
};

TEST_F(NameEditorTest, WithoutACardOnlyTheNameFieldsShow)
{
    for (const bool usesCard : {false, true}) {
        SCOPED_TRACE(usesCard);
        show(std::nullopt, usesCard, names("Ann Lee", std::nullopt, std::nullopt));
        EXPECT_FALSE(editor->usesMeCard());
        EXPECT_EQ(text(), "screen \"My Information\"\n"
                          "  row \"First Name\" input \"First Name\" \"Ann Lee\"\n"
                          "  row \"Last Name\" input \"Last Name\" \"\"\n");
        EXPECT_FALSE(editor->tableView()->isScrollEnabled());
    }
}

TEST_F(NameEditorTest, TheSourceChoiceInsertsAndRemovesTheNameFields)
{
    const auto card = names("Ann Lee", "Ann", "Lee");
    show(card, true, names("Bo", "Bo", ""));
    EXPECT_EQ(text(), "screen \"My Information\"\n"
                      "  row \"Ann Lee\" value \"From My Card\" mark\n"
                      "  row \"Other\"\n");
    // The marked row does nothing.
    ASSERT_TRUE(perform(ScreenDriver::Action::tapRow(0, 0)));
    EXPECT_TRUE(reported->reports.empty());

    ASSERT_TRUE(perform(ScreenDriver::Action::tapRow(0, 1)));
    EXPECT_EQ(reported->reports, std::vector<Value::Dictionary>{names("Bo", "Bo", "")});
    EXPECT_EQ(text(), "screen \"My Information\"\n"
                      "  row \"Ann Lee\" value \"From My Card\"\n"
                      "  row \"Other\" mark\n"
                      "  row \"First Name\" input \"First Name\" \"Bo\"\n"
                      "  row \"Last Name\" input \"Last Name\" \"\"\n");
    EXPECT_EQ(editor->tableView()->updateLog(), (std::vector<std::string>{"insert sections 1 fade", "reload sections 0 none"}));

    ASSERT_TRUE(perform(ScreenDriver::Action::tapRow(0, 0)));
    EXPECT_EQ(reported->reports.back(), card);
    EXPECT_EQ(editor->tableView()->updateLog().at(2), "delete sections 1 fade");
    EXPECT_EQ(text(), "screen \"My Information\"\n"
                      "  row \"Ann Lee\" value \"From My Card\" mark\n"
                      "  row \"Other\"\n");
}

TEST_F(NameEditorTest, TypedNamesAreReportedTrimmedWithTheFullName)
{
    show(std::nullopt, false);
    ASSERT_TRUE(perform(ScreenDriver::Action::type(0, 0, 0, " Ann ")));
    ASSERT_TRUE(perform(ScreenDriver::Action::type(0, 1, 0, "Lee")));
    ASSERT_FALSE(reported->reports.empty());
    EXPECT_EQ(reported->reports.back(), names("Ann Lee", "Ann", "Lee"));
    const std::size_t reports = reported->reports.size();

    // A blank typed after the name changes nothing that is reported.
    const auto last = std::dynamic_pointer_cast<LRNPropertyValueCell>(editor->tableView()->cellForRowAtIndexPath({0, 1}));
    ASSERT_TRUE(last && last->valueField()->isFirstResponder());
    last->valueField()->insertText(" ");
    EXPECT_EQ(last->valueField()->text(), "Lee ");
    EXPECT_EQ(reported->reports.size(), reports);

    // Clearing the first name: the family name is the display name, the given name empty.
    ASSERT_TRUE(perform(ScreenDriver::Action::type(0, 0, 0, "")));
    EXPECT_EQ(reported->reports.back(), names("Lee", "", "Lee"));
    EXPECT_EQ(editor->customInformation(), names("Lee", "", "Lee"));
}

}  // namespace
