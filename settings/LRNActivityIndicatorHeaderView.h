#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/View.h"
#include "platform/ui/list/ListHeaderFooterView.h"

class ActivityIndicatorView;
class Label;

// The header of the root screen's invitations group: its title, with a spinner beside it that
// runs for 5 s and pauses for 5 s by turns for as long as the header exists (the pending toggle
// holds it weakly, so a header that goes takes its toggle with it).
class LRNActivityIndicatorHeaderView final : public View, public ListHeaderFooterView {
public:
    static constexpr std::string_view kClassName = "LRNActivityIndicatorHeaderView";
    static constexpr double kToggleInterval = 5.0;
    static constexpr double kVerticalPadding = 24.0;
    static constexpr double kBottomSpacing = 6.0;
    static constexpr double kSpinnerSpacing = 10.0;

    static std::shared_ptr<LRNActivityIndicatorHeaderView> make();
    std::string_view className() const override { return kClassName; }

    void setUpWithSpecifier(const std::shared_ptr<Specifier>& specifier) override;
    double preferredHeightForWidth(double width) override;
    void toggleSpinnerAnimation();

    std::optional<std::string> name() const;
    void setName(std::optional<std::string> name);
    const std::shared_ptr<ActivityIndicatorView>& spinner() const { return mSpinner; }
    const std::shared_ptr<Label>& label() const { return mLabel; }

    void layoutSubviews() override;
    std::string accessibilityLabel() const override { return name().value_or(""); }

private:
    LRNActivityIndicatorHeaderView() = default;

    std::shared_ptr<ActivityIndicatorView> mSpinner;
    std::shared_ptr<Label> mLabel;
};
