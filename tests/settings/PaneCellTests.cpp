#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/ManualClock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/orvellakit/product/OVKUser.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Button.h"
#include "platform/ui/ContactAvatarViewController.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/list/Specifier.h"
#include "settings/LRNActivityIndicatorHeaderView.h"
#include "settings/LRNCourseCell.h"
#include "settings/LRNTeacherAndClassCell.h"
#include "support/TestPictures.h"

namespace {

std::shared_ptr<LRNCourseCell> courseCell(View::SemanticContent direction)
{
    auto cell = LRNCourseCell::makeEmpty();
    cell->setUp(TableViewCell::Style::Default, "LRNCourseCell");
    cell->setSemanticContent(direction);
    cell->setFrame(Rect(0, 0, 320, 44));
    cell->setSeparatorInset({0, 15, 0, 0});
    cell->textLabel()->setText("Math");
    return cell;
}

TEST(CourseCellTests, EachStatusShowsItsTextSpinnerAndButton)
{
    auto cell = courseCell(View::SemanticContent::Unspecified);
    EXPECT_EQ(cell->style(), TableViewCell::Style::Value1);
    cell->setCourseStatus(1);
    EXPECT_EQ(cell->detailTextLabel()->text(), "Waiting For Teacher\xE2\x80\xA6");
    EXPECT_TRUE(cell->spinner()->isAnimating());
    EXPECT_FALSE(cell->spinner()->isHidden());
    EXPECT_EQ(cell->accessoryView(), nullptr);

    cell->setCourseStatus(2);
    EXPECT_FALSE(cell->detailTextLabel()->hasText());
    EXPECT_FALSE(cell->spinner()->isAnimating());
    EXPECT_TRUE(cell->spinner()->isHidden());
    const auto button = std::dynamic_pointer_cast<Button>(cell->accessoryView());
    ASSERT_TRUE(button);
    EXPECT_EQ(button->buttonType(), Button::Type::InfoLight);
    EXPECT_FALSE(button->isUserInteractionEnabled());

    for (const std::int64_t status : {0, 5, -1}) {
        cell->setCourseStatus(status);
        EXPECT_EQ(cell->courseStatus(), status);
        EXPECT_FALSE(cell->detailTextLabel()->hasText());
        EXPECT_FALSE(cell->spinner()->isAnimating());
        EXPECT_EQ(cell->accessoryView(), nullptr);
    }
}

TEST(CourseCellTests, FramesGoFromTheTrailingEndInBothDirections)
{
    // "Waiting For Teacher…" is 20 characters of the 17-point value font: 170 × 20.4, so 170 × 21.
    const struct {
        const char* name;
        View::SemanticContent direction;
        Rect spinner;
        Rect value;
        Rect title;
    } cases[] = {
        {"left to right", View::SemanticContent::ForceLeftToRight, Rect(285, 12, 20, 20), Rect(106, 11, 170, 21), Rect(15, 11, 79, 21)},
        {"right to left", View::SemanticContent::ForceRightToLeft, Rect(15, 12, 20, 20), Rect(44, 11, 170, 21), Rect(226, 11, 79, 21)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto cell = courseCell(c.direction);
        cell->setCourseStatus(1);
        cell->layoutIfNeeded();
        EXPECT_EQ(cell->spinner()->frame(), c.spinner);
        EXPECT_EQ(cell->detailTextLabel()->frame(), c.value);
        EXPECT_EQ(cell->textLabel()->frame(), c.title);
    }
    // Without spinner and text the title takes the width less the inset, the margin and 3.
    auto enrolled = courseCell(View::SemanticContent::ForceLeftToRight);
    enrolled->setCourseStatus(2);
    enrolled->layoutIfNeeded();
    EXPECT_EQ(enrolled->textLabel()->frame().width(), 280 - 15 - 15 - 3);
}

TEST(TeacherCellTests, AspectFillScalesByTheLargerRatioAndCentres)
{
    auto cell = LRNTeacherAndClassCell::makeEmpty();
    const struct {
        Size picture;
        Rect frame;
        Rect filled;
    } cases[] = {
        {{120, 60}, Rect(0, 0, 60, 60), Rect(-30, 0, 120, 60)},
        {{30, 30}, Rect(0, 0, 60, 60), Rect(0, 0, 60, 60)},
        {{60, 120}, Rect(10, 10, 60, 60), Rect(10, -20, 60, 120)},
        {{0, 60}, Rect(0, 0, 60, 60), Rect(0, 0, 60, 60)},
    };
    for (const auto& c : cases) EXPECT_EQ(cell->aspectFillFrameForViewOfSize(c.picture, c.frame), c.filled) << c.filled.description();
}

TEST(TeacherCellTests, ThePictureIsDrawnIntoTheOvalOnceTheAvatarHasBounds)
{
    auto cell = LRNTeacherAndClassCell::makeEmpty();
    cell->setUp(TableViewCell::Style::Default, "TeacherCell");
    EXPECT_EQ(cell->automaticHeight(), 81.0);
    EXPECT_EQ(cell->heightConstraint()->priority(), 999);
    auto teacher = std::make_shared<OVKUser>();
    teacher->displayName = "Ms Lee";
    teacher->givenName = "Ann";
    teacher->familyName = "Lee";

    cell->setTeacher(teacher);  // no picture: the avatar of the names
    cell->setCourseName("Math");
    EXPECT_TRUE(cell->teacherImageView()->isHidden());
    EXPECT_FALSE(cell->avatarViewController()->view()->isHidden());
    EXPECT_EQ(cell->avatarViewController()->monogram(), "AL");
    EXPECT_EQ(cell->accessibilityLabel(), "Math, Ms Lee");

    teacher->userImageData = pngPictureOfSize(120, 60);
    cell->setTeacher(teacher);  // not laid out yet: both views stay as they were
    EXPECT_TRUE(cell->teacherImageView()->isHidden());
    EXPECT_FALSE(cell->avatarViewController()->view()->isHidden());

    cell->layoutIfNeeded();
    EXPECT_EQ(cell->avatarViewController()->view()->frame(), Rect(8, 8, 60, 60));
    cell->setTeacher(teacher);
    ASSERT_TRUE(cell->teacherImageView()->image());
    EXPECT_EQ(cell->teacherImageView()->image()->drawing(),
              (std::vector<std::string>{"clip oval {{0, 0}, {60, 60}}", "draw image 120x60 in {{-30, 0}, {120, 60}}"}));
    EXPECT_FALSE(cell->teacherImageView()->isHidden());
    EXPECT_TRUE(cell->avatarViewController()->view()->isHidden());

    // Picture data that is no picture counts as none.
    teacher->userImageData = Value::Data{1, 2, 3};
    cell->setTeacher(teacher);
    EXPECT_TRUE(cell->teacherImageView()->isHidden());
    EXPECT_FALSE(cell->avatarViewController()->view()->isHidden());
}

TEST(ActivityIndicatorHeaderTests, TheSpinnerRunsAndPausesByTurnsWhileTheHeaderLives)
{
    auto clock = ManualClock::install();
    auto header = LRNActivityIndicatorHeaderView::make();
    EXPECT_FALSE(header->spinner()->isAnimating());
    header->setUpWithSpecifier(Specifier::group("NEW CLASS INVITATION"));
    EXPECT_EQ(header->name(), "NEW CLASS INVITATION");
    EXPECT_TRUE(header->spinner()->isAnimating());
    clock->advance(4.9);
    EXPECT_TRUE(header->spinner()->isAnimating());
    clock->advance(0.1);
    EXPECT_FALSE(header->spinner()->isAnimating());
    clock->advance(5.0);
    EXPECT_TRUE(header->spinner()->isAnimating());
    EXPECT_EQ(header->preferredHeightForWidth(500), 20 + 24);

    // One toggle is pending at a time, and it does not keep the header.
    EXPECT_EQ(RunLoop::main().pendingPerformCount(header.get(), "toggleSpinnerAnimation"), 1u);
    const std::weak_ptr<LRNActivityIndicatorHeaderView> gone = header;
    header.reset();
    EXPECT_TRUE(gone.expired());
    clock->advance(20.0);  // nothing runs for a header that is gone
    EXPECT_EQ(RunLoop::main().pendingPerformCount(nullptr, "toggleSpinnerAnimation"), 0u);
}

TEST(ActivityIndicatorHeaderTests, TheLabelSitsAtTheInsetAndTheSpinnerBesideIt)
{
    auto clock = ManualClock::install();
    const struct {
        const char* name;
        View::SemanticContent direction;
        Rect label;
        Rect spinner;
    } cases[] = {
        // "INVITATIONS" is 11 characters of 13 points: 71.5 × 15.6, so 72 × 16.
        {"left to right", View::SemanticContent::ForceLeftToRight, Rect(15, 22, 72, 16), Rect(97, 20, 20, 20)},
        {"right to left", View::SemanticContent::ForceRightToLeft, Rect(233, 22, 72, 16), Rect(203, 20, 20, 20)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto table = TableView::make(TableView::Style::Grouped);
        auto header = LRNActivityIndicatorHeaderView::make();
        header->setUpWithSpecifier(Specifier::group("INVITATIONS"));
        header->setSemanticContent(c.direction);
        table->addSubview(header);
        header->setFrame(Rect(0, 0, 320, 44));
        header->layoutIfNeeded();
        EXPECT_EQ(header->label()->frame(), c.label);
        EXPECT_EQ(header->spinner()->frame(), c.spinner);
    }
}

}  // namespace
