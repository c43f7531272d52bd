/*
 * Declares a fixed-size spinner whose two flags, running and hides-when-stopped, drive the view's
 * hidden state. Instances come from make, because the constructor alone sets neither the frame nor
 * the hidden state.
 */
#pragma once

#include <memory>

#include "platform/ui/View.h"

// A spinner. One that hides when stopped is hidden exactly while it does not run.
class ActivityIndicatorView final : public View {
public:
    enum class Style { Gray, White, WhiteLarge };
    static constexpr double kSide = 20;

    static std::shared_ptr<ActivityIndicatorView> make(Style style = Style::Gray);
    std::string_view className() const override { return "ActivityIndicatorView"; }

    Style style() const { return mStyle; }
    bool hidesWhenStopped() const { return mHidesWhenStopped; }
    void setHidesWhenStopped(bool hides);
    bool isAnimating() const { return mAnimating; }
    void startAnimating();
    void stopAnimating();

    // The same 20 by 20 for every style, WhiteLarge included.
    Size intrinsicContentSize() const override { return {kSide, kSide}; }

private:
    explicit ActivityIndicatorView(Style style) : mStyle(style) {}
    Style mStyle;
    // Must agree with make, which hides the new, stopped view.
    bool mHidesWhenStopped = true;
    bool mAnimating = false;
};
