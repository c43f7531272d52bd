#pragma once

#include <memory>

#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/TableViewCell.h"

class Label;
class LRNPinEntryView;

// The enrollment sheet's row of the code: a prompt above the code entry. Becoming and resigning
// first responder are the code entry's.
class LRNPinEntryCell final : public TableViewCell {
public:
    static constexpr std::string_view kClassName = "LRNPinEntryCell";
    static std::shared_ptr<LRNPinEntryCell> makeEmpty();
    std::string_view className() const override { return kClassName; }

    void setUp(Style style, const std::string& reuseIdentifier) override;
    const std::shared_ptr<LRNPinEntryView>& pinEntryView() const { return mPinEntryView; }
    const std::shared_ptr<Label>& promptLabel() const { return mPromptLabel; }
    const LayoutConstraints& activeConstraints() const { return mActiveConstraints; }

    bool canBecomeFirstResponder() const override;
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    void updateConstraints() override;

private:
    LRNPinEntryCell() = default;

    LayoutConstraints mActiveConstraints;
    std::shared_ptr<Label> mPromptLabel;
    std::shared_ptr<LRNPinEntryView> mPinEntryView;
};
