#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/TableViewCell.h"

class ImageView;
class Label;
class TextField;

// A row that shows one editable property: its name on the left, an optional small image, the
// value's text field, and a grey detail text at the trailing end. The image column takes no room
// without an image; whoever sets or clears the image asks for a constraint update.
class LRNPropertyValueCell final : public TableViewCell {
public:
    static constexpr std::string_view kClassName = "LRNPropertyValueCell";
    static constexpr double kContentHeight = 44.0;
    static constexpr double kNameLabelWidth = 100.0;
    static constexpr double kImageSide = 32.0;
    static constexpr double kSpacing = 8.0;
    static constexpr double kTrailingMargin = 12.0;

    static std::shared_ptr<LRNPropertyValueCell> makeEmpty();
    std::string_view className() const override { return kClassName; }

    void setUp(Style style, const std::string& reuseIdentifier) override;
    // Replaces the rules of the last pass with the eleven of this one.
    void updateConstraints() override;

    const std::shared_ptr<Label>& nameLabel() const { return mNameLabel; }
    const std::shared_ptr<TextField>& valueField() const { return mValueField; }
    const std::shared_ptr<ImageView>& valueImageView() const { return mValueImageView; }
    const std::shared_ptr<Label>& detailLabel() const { return mDetailLabel; }
    const std::shared_ptr<LayoutConstraint>& nameLabelWidthConstraint() const { return mNameLabelWidthConstraint; }
    const LayoutConstraints& activeConstraints() const { return mActiveConstraints; }

private:
    LRNPropertyValueCell() = default;

    std::shared_ptr<Label> mNameLabel;
    std::shared_ptr<TextField> mValueField;
    std::shared_ptr<ImageView> mValueImageView;
    std::shared_ptr<Label> mDetailLabel;
    std::shared_ptr<LayoutConstraint> mNameLabelWidthConstraint;
    LayoutConstraints mActiveConstraints;
};
