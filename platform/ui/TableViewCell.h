#pragma once

#include <memory>
#include <string>

#include "platform/ui/View.h"

class Label;

// A row of a table: a content view with a title label and, in the styles that have one, a value
// or subtitle label; an accessory at the trailing end. Made empty (so that a class registry can
// make one by name) and set up with setUp() before use; subclasses build their views in an
// override that calls the base first.
class TableViewCell : public View {
public:
    enum class Style { Default, Value1, Value2, Subtitle };
    enum class Accessory { None, DisclosureIndicator, Checkmark, DetailButton };
    enum class SelectionStyle { None, Default };
    static constexpr double kAccessoryWidth = 40;
    static constexpr double kDefaultSeparatorInset = 15;

    static std::shared_ptr<TableViewCell> make(Style style, std::string reuseIdentifier);
    // An empty cell for a class registry; setUp() makes it usable.
    static std::shared_ptr<TableViewCell> makeEmpty() { return std::shared_ptr<TableViewCell>(new TableViewCell()); }
    std::string_view className() const override { return "TableViewCell"; }

    virtual void setUp(Style style, const std::string& reuseIdentifier);
    // Before a table hands the cell out again.
    virtual void prepareForReuse() {}

    Style style() const { return mStyle; }
    const std::string& reuseIdentifier() const { return mReuseIdentifier; }
    const std::shared_ptr<View>& contentView() const { return mContentView; }
    const std::shared_ptr<Label>& textLabel() const { return mTextLabel; }
    // nullptr in the default style.
    const std::shared_ptr<Label>& detailTextLabel() const { return mDetailTextLabel; }

    Accessory accessoryType() const { return mAccessory; }
    void setAccessoryType(Accessory accessory) { mAccessory = accessory; }
    // Shown in place of the accessory type when set.
    const std::shared_ptr<View>& accessoryView() const { return mAccessoryView; }
    void setAccessoryView(std::shared_ptr<View> view);
    SelectionStyle selectionStyle() const { return mSelectionStyle; }
    void setSelectionStyle(SelectionStyle style) { mSelectionStyle = style; }
    const std::shared_ptr<View>& selectedBackgroundView() const { return mSelectedBackgroundView; }
    void setSelectedBackgroundView(std::shared_ptr<View> view) { mSelectedBackgroundView = std::move(view); }
    // The table's separator inset; the title starts there.
    const EdgeInsets& separatorInset() const { return mSeparatorInset; }
    void setSeparatorInset(const EdgeInsets& inset) { mSeparatorInset = inset; }
    bool isHighlighted() const { return mHighlighted; }
    void setHighlighted(bool highlighted) { mHighlighted = highlighted; }

    // The height of a row whose height is automatic: the content view's own height constraint,
    // else 44.
    double automaticHeight() const;

    // The standard layout: content view beside the accessory, title at the separator inset, value
    // at the trailing end (or below the title in the subtitle style); mirrored right to left.
    void layoutSubviews() override;
    // The title label's text, else the texts of the visible labels inside, in order.
    std::string accessibilityLabel() const override;
    std::string accessibilityValue() const override;

protected:
    TableViewCell() = default;

private:
    Style mStyle = Style::Default;
    std::string mReuseIdentifier;
    std::shared_ptr<View> mContentView;
    std::shared_ptr<Label> mTextLabel;
    std::shared_ptr<Label> mDetailTextLabel;
    Accessory mAccessory = Accessory::None;
    std::shared_ptr<View> mAccessoryView;
    SelectionStyle mSelectionStyle = SelectionStyle::Default;
    std::shared_ptr<View> mSelectedBackgroundView;
    EdgeInsets mSeparatorInset{0, kDefaultSeparatorInset, 0, 0};
    bool mHighlighted = false;
};
