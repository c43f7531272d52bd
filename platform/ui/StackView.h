/*
 * Declares a view that holds its axis, its spacing and an ordered weak list of children, which the
 * layout and size methods read when they run.
 */
#pragma once

#include <memory>
#include <vector>

#include "platform/ui/View.h"

// Lays out its arranged views one after another along its axis, each at its natural size.
class StackView final : public View {
public:
    static std::shared_ptr<StackView> make(Axis axis = Axis::Horizontal);
    std::string_view className() const override { return "StackView"; }

    Axis axis() const { return mAxis; }
    void setAxis(Axis axis) { mAxis = axis; }
    double spacing() const { return mSpacing; }
    // Stores the value and nothing more; it shows at the next layoutSubviews or
    // intrinsicContentSize call.
    void setSpacing(double spacing) { mSpacing = spacing; }
    void addArrangedSubview(const std::shared_ptr<View>& view);
    const std::vector<std::weak_ptr<View>>& arrangedSubviews() const { return mArranged; }

    void layoutSubviews() override;
    Size intrinsicContentSize() const override;

private:
    explicit StackView(Axis axis) : mAxis(axis) {}
    Axis mAxis;
    double mSpacing = 0;
    // Weak, so this list alone keeps no view alive; entries can expire and must be locked before
    // use.
    std::vector<std::weak_ptr<View>> mArranged;
};
