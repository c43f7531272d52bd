/*
 * Arranges child views in a row or column and computes the size they need together. Adding a view
 * makes it a subview and also appends it to a separate weak list. Layout and sizing both walk that
 * list in insertion order and pass over entries that are gone or hidden.
 */
#include "platform/ui/StackView.h"

#include <algorithm>

std::shared_ptr<StackView> StackView::make(Axis axis) { return std::shared_ptr<StackView>(new StackView(axis)); }

void StackView::addArrangedSubview(const std::shared_ptr<View>& view)
{
    // A null view is dropped here, so the list starts out with real views only.
    if (!view) return;
    addSubview(view);
    mArranged.push_back(view);
}

void StackView::layoutSubviews()
{
    double offset = 0;
    for (const auto& weak : mArranged) {
        const auto view = weak.lock();
        // Skipping before the offset moves means a hidden or expired view takes neither room nor
        // spacing.
        if (!view || view->isHidden()) continue;
        const Size size = view->sizeThatFits(bounds().size);
        if (mAxis == Axis::Vertical) {
            view->setFrame(Rect(0, offset, bounds().width(), size.height));
            // With spacing 8 and heights 20 and 30, the views start at 0 and 28.
            offset += size.height + mSpacing;
        } else {
            view->setFrame(Rect(offset, 0, size.width, bounds().height()));
            offset += size.width + mSpacing;
        }
    }
}

Size StackView::intrinsicContentSize() const
{
    Size total;
    bool first = true;
    for (const auto& weak : mArranged) {
        const auto view = weak.lock();
        if (!view || view->isHidden()) continue;
        const Size size = view->sizeThatFits({});
        // The gap goes before each counted view except the first, so heights 20 and 30 with
        // spacing 8 give 58, with no trailing gap.
        const double gap = first ? 0 : mSpacing;
        first = false;
        if (mAxis == Axis::Vertical) {
            total.height += size.height + gap;
            total.width = std::max(total.width, size.width);
        } else {
            total.width += size.width + gap;
            total.height = std::max(total.height, size.height);
        }
    }
    return total;
}
