/*
 * Draws a row for a teacher and a class: a round picture or an avatar on the leading side, with
 * two stacked labels beside it. setUp must run first, since it makes the views that the setters
 * and layoutSubviews use without a null check. setTeacher copies the user, fills the name label
 * and the contact, and picks which of two overlapping views shows: the avatar, or the picture
 * drawn at the avatar's size. Positions are given twice, as constraints in setUp and as frames in
 * layoutSubviews, so a change to one needs the same change in the other.
 */
#include "settings/LRNTeacherAndClassCell.h"

#include <algorithm>

#include "platform/foundation/ClassRegistry.h"
#include "platform/orvellakit/product/OVKUser.h"
#include "platform/ui/ContactAvatarViewController.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageRenderer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/StackView.h"
#include "platform/ui/Window.h"

namespace {

// Runs while statics are initialised, which lets the registry make this cell from its class name
// alone.
const bool registered =
    ClassRegistry::shared().registerClass(std::string(LRNTeacherAndClassCell::kClassName), [] { return LRNTeacherAndClassCell::makeEmpty(); });

// The teacher's picture, when it is one to draw: a picture of no width or height would make the
// scale infinite, so it counts as none.
std::shared_ptr<Image> drawablePicture(const OVKUser& teacher)
{
    if (!teacher.userImageData) return nullptr;
    auto image = Image::makeWithData(*teacher.userImageData);
    // Missing data, data that yields no image and an image of empty size all come out as null, so
    // setTeacher needs a single test to fall back to the avatar.
    return image && !image->size().isEmpty() ? image : nullptr;
}

}  // namespace

std::shared_ptr<LRNTeacherAndClassCell> LRNTeacherAndClassCell::makeEmpty()
{
    // The constructor is private, so std::make_shared cannot reach it.
    return std::shared_ptr<LRNTeacherAndClassCell>(new LRNTeacherAndClassCell());
}

void LRNTeacherAndClassCell::setUp(Style style, const std::string& reuseIdentifier)
{
    ListCell::setUp(style, reuseIdentifier);
    const auto& content = contentView();
    mHeightConstraint = content->heightAnchor().constraintEqualToConstant(kContentHeight);
    // One below the required priority of 1000, so a required height imposed from outside wins
    // instead of conflicting with this one.
    mHeightConstraint->setPriority(999);
    mHeightConstraint->setActive(true);

    // The contact is still blank here; setTeacher passes it again once it holds names.
    mAvatarViewController = ContactAvatarViewController::make({mContact});
    const auto avatar = mAvatarViewController->view();
    avatar->setTranslatesAutoresizingMaskIntoConstraints(false);
    content->addSubview(avatar);
    mTeacherImageView = ImageView::make();
    mTeacherImageView->setDebugName("teacherImageView");
    mTeacherImageView->setUserInteractionEnabled(true);
    mTeacherImageView->setTranslatesAutoresizingMaskIntoConstraints(false);
    content->addSubview(mTeacherImageView);

    mClassNameLabel = Label::make();
    mClassNameLabel->setDebugName("classNameLabel");
    mClassNameLabel->setFont(Font::systemFont(18.0));
    mTeacherNameLabel = Label::make();
    mTeacherNameLabel->setDebugName("teacherNameLabel");
    mTeacherNameLabel->setFont(Font::systemFont(13.0));
    mTeacherNameLabel->setTextColor(Color::lightGray());
    mLabelStackView = StackView::make(View::Axis::Vertical);
    mLabelStackView->setDebugName("labelStackView");
    mLabelStackView->setTranslatesAutoresizingMaskIntoConstraints(false);
    mLabelStackView->addArrangedSubview(mClassNameLabel);
    mLabelStackView->addArrangedSubview(mTeacherNameLabel);
    content->addSubview(mLabelStackView);

    using A = LayoutAnchor::Attribute;
    // The picture is tied to all four edges of the avatar, so both cover the same square and
    // either can stand in for the other by hiding.
    LayoutConstraint::activate({avatar->leadingAnchor().constraintEqualTo(content->marginsAnchor(A::Leading)),
                                avatar->topAnchor().constraintEqualTo(content->marginsAnchor(A::Top)),
                                avatar->widthAnchor().constraintEqualToConstant(kAvatarSide),
                                avatar->heightAnchor().constraintEqualTo(avatar->widthAnchor()),
                                mTeacherImageView->leadingAnchor().constraintEqualTo(avatar->leadingAnchor()),
                                mTeacherImageView->topAnchor().constraintEqualTo(avatar->topAnchor()),
                                mTeacherImageView->bottomAnchor().constraintEqualTo(avatar->bottomAnchor()),
                                mTeacherImageView->trailingAnchor().constraintEqualTo(avatar->trailingAnchor()),
                                mLabelStackView->leadingAnchor().constraintEqualTo(avatar->trailingAnchor(), kLabelSpacing),
                                mLabelStackView->trailingAnchor().constraintEqualTo(content->marginsAnchor(A::Trailing)),
                                mLabelStackView->centerYAnchor().constraintEqualTo(avatar->centerYAnchor())});
    auto selected = View::make();
    selected->setBackgroundColor(Color::whiteColor());
    setSelectedBackgroundView(selected);
}

void LRNTeacherAndClassCell::setTeacher(const std::shared_ptr<const OVKUser>& teacher)
{
    // A null teacher becomes a blank user, so mTeacher can be read below without a check, and the
    // empty defaults wipe the names of the teacher a reused cell showed before.
    mTeacher = teacher ? teacher->copy() : std::make_shared<OVKUser>();
    mTeacherNameLabel->setText(mTeacher->displayName);
    mContact.givenName = mTeacher->givenName.value_or("");
    mContact.familyName = mTeacher->familyName.value_or("");
    mContact.phoneticGivenName = mTeacher->phoneticGivenName.value_or("");
    mContact.phoneticFamilyName = mTeacher->phoneticFamilyName.value_or("");
    mAvatarViewController->setContacts({mContact});

    const auto avatar = mAvatarViewController->view();
    const auto picture = drawablePicture(*mTeacher);
    if (!picture) {
        mTeacherImageView->setHidden(true);
        avatar->setHidden(false);
        return;
    }
    const Rect bounds = avatar->bounds();
    if (bounds.isZero()) return;
    ImageRenderer renderer(bounds.size, false, Window::kScreenScale);
    // The clip must come before the drawing, because it limits only what is drawn after it.
    renderer.clipToOval(bounds);
    renderer.drawImage(*picture, aspectFillFrameForViewOfSize(picture->size(), bounds));
    mTeacherImageView->setImage(renderer.makeImage());
    mTeacherImageView->setHidden(false);
    avatar->setHidden(true);
}

void LRNTeacherAndClassCell::setCourseName(const std::string& name)
{
    mCourseName = name;
    mClassNameLabel->setText(mCourseName);
}

Rect LRNTeacherAndClassCell::aspectFillFrameForViewOfSize(const Size& size, const Rect& frame) const
{
    // An empty size would divide by zero below.
    if (size.isEmpty()) return frame;
    // The larger ratio leaves no gap and lets the longer side overflow. A 40 x 80 picture in a 60
    // x 60 frame at the origin has ratios 1.5 and 0.75, so it becomes 60 x 120 and starts at y =
    // -30, cutting 30 off the top and the bottom.
    const double scale = std::max(frame.width() / size.width, frame.height() / size.height);
    const Size filled{size.width * scale, size.height * scale};
    return Rect(frame.minX() + (frame.width() - filled.width) / 2, frame.minY() + (frame.height() - filled.height) / 2, filled.width,
                filled.height);
}

void LRNTeacherAndClassCell::layoutSubviews()
{
    ListCell::layoutSubviews();
    const auto& content = contentView();
    const EdgeInsets& margins = content->layoutMargins();
    const Rect avatar = Rect(margins.left, margins.top, kAvatarSide, kAvatarSide);
    const Rect contentBounds = content->bounds();
    // Frames are worked out left to right and flipped at the end. In content 320 wide with a left
    // margin of 16, the avatar spans 16 to 76; flipped, it starts at 320 - 76 = 244.
    const auto mirrored = [&](Rect rect) {
        return isRightToLeft() ? Rect(contentBounds.width() - rect.maxX(), rect.minY(), rect.width(), rect.height()) : rect;
    };
    mAvatarViewController->view()->setFrame(mirrored(avatar));
    mTeacherImageView->setFrame(mirrored(avatar));
    const Size labels = mLabelStackView->intrinsicContentSize();
    const double x = avatar.maxX() + kLabelSpacing;
    // The width is held at zero or more, since content narrower than the avatar and margins would
    // otherwise give a negative one.
    mLabelStackView->setFrame(mirrored(Rect(x, avatar.minY() + (avatar.height() - labels.height) / 2,
                                            std::max(0.0, contentBounds.width() - margins.right - x), labels.height)));
}
