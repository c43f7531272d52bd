#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/LayoutAnchor.h"
#include "platform/ui/LayoutConstraint.h"

class TapGestureRecognizer;
class Window;

// A rectangle of the screen in a tree of views: a retained model with no pixels. Frames are set by
// layout code (layoutSubviews) or by whoever owns the view; constraints are recorded, not solved.
// A view keeps its subviews; its superview and its window are weak. One first responder per window
// takes key input. Main thread only.
class View : public Object {
public:
    enum class Axis { Horizontal, Vertical };
    enum class LayoutDirection { LeftToRight, RightToLeft };
    enum class SemanticContent { Unspecified, ForceLeftToRight, ForceRightToLeft };

    static std::shared_ptr<View> make() { return std::shared_ptr<View>(new View()); }
    std::string_view className() const override { return "View"; }

    // What constraint descriptions and snapshots call the view; its class name until set.
    std::string debugName() const { return mDebugName.empty() ? std::string(className()) : mDebugName; }
    void setDebugName(std::string name) { mDebugName = std::move(name); }

    const Rect& frame() const { return mFrame; }
    virtual void setFrame(const Rect& frame);
    Rect bounds() const { return Rect(0, 0, mFrame.width(), mFrame.height()); }

    bool isHidden() const { return mHidden; }
    void setHidden(bool hidden) { mHidden = hidden; }
    // Hidden itself or inside a hidden view.
    bool isHiddenInTree() const;
    bool isUserInteractionEnabled() const { return mUserInteractionEnabled; }
    void setUserInteractionEnabled(bool enabled) { mUserInteractionEnabled = enabled; }
    const std::optional<Color>& backgroundColor() const { return mBackgroundColor; }
    void setBackgroundColor(std::optional<Color> color) { mBackgroundColor = color; }

    // The tree.
    void addSubview(const std::shared_ptr<View>& view);
    void removeFromSuperview();
    const std::vector<std::shared_ptr<View>>& subviews() const { return mSubviews; }
    std::shared_ptr<View> superview() const { return mSuperview.lock(); }
    std::shared_ptr<Window> window() const;
    bool isDescendantOf(const View& ancestor) const;
    // The rectangle, given in this view's bounds, in its window's coordinates.
    Rect convertRectToWindow(const Rect& rect) const;

    // Direction: forced here, else the superview's, else left to right.
    void setSemanticContent(SemanticContent content) { mSemanticContent = content; }
    LayoutDirection effectiveLayoutDirection() const;
    bool isRightToLeft() const { return effectiveLayoutDirection() == LayoutDirection::RightToLeft; }

    const EdgeInsets& layoutMargins() const { return mLayoutMargins; }
    void setLayoutMargins(const EdgeInsets& margins) { mLayoutMargins = margins; }

    // Layout: setNeedsLayout marks; layoutIfNeeded runs layoutSubviews here and then below.
    void setNeedsLayout() { mNeedsLayout = true; }
    bool needsLayout() const { return mNeedsLayout; }
    void layoutIfNeeded();
    virtual void layoutSubviews() {}
    // The size the view would like, or -1 in a dimension it has no wish for.
    virtual Size intrinsicContentSize() const { return {-1, -1}; }
    virtual Size sizeThatFits(const Size& size) const;
    void sizeToFit();

    // Constraints: anchors, the active constraints kept here, and the update pass.
    LayoutAnchor leadingAnchor() { return anchor(LayoutAnchor::Attribute::Leading); }
    LayoutAnchor trailingAnchor() { return anchor(LayoutAnchor::Attribute::Trailing); }
    LayoutAnchor leftAnchor() { return anchor(LayoutAnchor::Attribute::Left); }
    LayoutAnchor rightAnchor() { return anchor(LayoutAnchor::Attribute::Right); }
    LayoutAnchor topAnchor() { return anchor(LayoutAnchor::Attribute::Top); }
    LayoutAnchor bottomAnchor() { return anchor(LayoutAnchor::Attribute::Bottom); }
    LayoutAnchor widthAnchor() { return anchor(LayoutAnchor::Attribute::Width); }
    LayoutAnchor heightAnchor() { return anchor(LayoutAnchor::Attribute::Height); }
    LayoutAnchor centerXAnchor() { return anchor(LayoutAnchor::Attribute::CenterX); }
    LayoutAnchor centerYAnchor() { return anchor(LayoutAnchor::Attribute::CenterY); }
    virtual LayoutAnchor firstBaselineAnchor() { return anchor(LayoutAnchor::Attribute::FirstBaseline); }
    virtual LayoutAnchor lastBaselineAnchor() { return anchor(LayoutAnchor::Attribute::LastBaseline); }
    // The layout-margins guide's anchors.
    LayoutAnchor marginsAnchor(LayoutAnchor::Attribute attribute) { return LayoutAnchor(weakAs<View>(), attribute, true); }
    // Active constraints whose first item is this view, in the order they were activated.
    const LayoutConstraints& constraints() const { return mConstraints; }
    bool translatesAutoresizingMaskIntoConstraints() const { return mTranslatesAutoresizingMask; }
    void setTranslatesAutoresizingMaskIntoConstraints(bool translates) { mTranslatesAutoresizingMask = translates; }
    double contentHuggingPriority(Axis axis) const { return mHugging[int(axis)]; }
    void setContentHuggingPriority(double priority, Axis axis) { mHugging[int(axis)] = priority; }
    double compressionResistancePriority(Axis axis) const { return mCompressionResistance[int(axis)]; }
    void setCompressionResistancePriority(double priority, Axis axis) { mCompressionResistance[int(axis)] = priority; }
    void setNeedsUpdateConstraints() { mNeedsUpdateConstraints = true; }
    bool needsUpdateConstraints() const { return mNeedsUpdateConstraints; }
    // Runs updateConstraints below and here, where it was asked for.
    void updateConstraintsIfNeeded();
    // Overrides install their constraints, then call the base.
    virtual void updateConstraints() { mNeedsUpdateConstraints = false; }

    // Gestures: a tap on the view reaches its recognisers.
    void addGestureRecognizer(const std::shared_ptr<TapGestureRecognizer>& recognizer);
    const std::vector<std::shared_ptr<TapGestureRecognizer>>& gestureRecognizers() const { return mGestureRecognizers; }
    // A tap from the user: the recognisers fire when the view takes touches.
    virtual void tap();

    // First responder: the one view of a window that key input goes to.
    virtual bool canBecomeFirstResponder() const { return false; }
    // False when the view cannot, is in no window, or the present one will not resign.
    virtual bool becomeFirstResponder();
    virtual bool canResignFirstResponder() const { return true; }
    virtual bool resignFirstResponder();
    bool isFirstResponder() const;
    // Makes the first responder inside this view resign; true when none is left inside.
    bool endEditing();

    // What a person hears of the view, and what snapshots and the live page show of it.
    virtual std::string accessibilityLabel() const { return {}; }
    virtual std::string accessibilityValue() const { return {}; }

protected:
    View() = default;
    LayoutAnchor anchor(LayoutAnchor::Attribute attribute) { return LayoutAnchor(weakAs<View>(), attribute); }

private:
    friend class LayoutConstraint;
    friend class Window;
    void installConstraint(std::shared_ptr<LayoutConstraint> constraint);
    void uninstallConstraint(const LayoutConstraint& constraint);

    std::string mDebugName;
    Rect mFrame;
    bool mHidden = false;
    bool mUserInteractionEnabled = true;
    std::optional<Color> mBackgroundColor;
    std::vector<std::shared_ptr<View>> mSubviews;
    std::weak_ptr<View> mSuperview;
    SemanticContent mSemanticContent = SemanticContent::Unspecified;
    EdgeInsets mLayoutMargins{8, 8, 8, 8};
    bool mNeedsLayout = true;
    bool mNeedsUpdateConstraints = true;
    LayoutConstraints mConstraints;
    bool mTranslatesAutoresizingMask = true;
    double mHugging[2] = {250, 250};
    double mCompressionResistance[2] = {750, 750};
    std::vector<std::shared_ptr<TapGestureRecognizer>> mGestureRecognizers;
};
