#pragma once

#include <memory>
#include <string>

#include "platform/services/Contact.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/list/ListCell.h"

class ContactAvatarViewController;
class ImageView;
class Label;
class OVKUser;
class StackView;

// A teacher with picture (or the avatar made from the teacher's names), the class name and the
// teacher's name. Usable in a list controller and in a plain table.
class LRNTeacherAndClassCell final : public ListCell {
public:
    static constexpr std::string_view kClassName = "LRNTeacherAndClassCell";
    static constexpr double kContentHeight = 81.0;
    static constexpr double kAvatarSide = 60.0;
    static constexpr double kLabelSpacing = 10.0;

    static std::shared_ptr<LRNTeacherAndClassCell> makeEmpty();
    std::string_view className() const override { return kClassName; }

    void setUp(Style style, const std::string& reuseIdentifier) override;

    const std::shared_ptr<OVKUser>& teacher() const { return mTeacher; }
    void setTeacher(const std::shared_ptr<const OVKUser>& teacher);
    const std::string& courseName() const { return mCourseName; }
    void setCourseName(const std::string& name);
    // A picture of `size` scaled to fill `frame` (the larger of the two ratios), centred on it.
    Rect aspectFillFrameForViewOfSize(const Size& size, const Rect& frame) const;

    const Contact& contact() const { return mContact; }
    const std::shared_ptr<ContactAvatarViewController>& avatarViewController() const { return mAvatarViewController; }
    const std::shared_ptr<ImageView>& teacherImageView() const { return mTeacherImageView; }
    const std::shared_ptr<StackView>& labelStackView() const { return mLabelStackView; }
    const std::shared_ptr<Label>& classNameLabel() const { return mClassNameLabel; }
    const std::shared_ptr<Label>& teacherNameLabel() const { return mTeacherNameLabel; }
    const std::shared_ptr<LayoutConstraint>& heightConstraint() const { return mHeightConstraint; }

    // Places the avatar (and the picture over it) at the content's margins, the labels beside it.
    void layoutSubviews() override;

private:
    LRNTeacherAndClassCell() = default;

    std::shared_ptr<OVKUser> mTeacher;
    std::string mCourseName;
    Contact mContact;
    std::shared_ptr<ContactAvatarViewController> mAvatarViewController;
    std::shared_ptr<ImageView> mTeacherImageView;
    std::shared_ptr<StackView> mLabelStackView;
    std::shared_ptr<Label> mClassNameLabel;
    std::shared_ptr<Label> mTeacherNameLabel;
    std::shared_ptr<LayoutConstraint> mHeightConstraint;
};
