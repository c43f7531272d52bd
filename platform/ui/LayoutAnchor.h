#pragma once

#include <memory>
#include <string>

class LayoutConstraint;
class View;

// One edge, centre or dimension of a view, or of its layout-margins guide: what a constraint
// relates. Holds the view weakly.
class LayoutAnchor {
public:
    enum class Attribute { Leading, Trailing, Left, Right, Top, Bottom, Width, Height, CenterX, CenterY, FirstBaseline, LastBaseline };

    LayoutAnchor(std::weak_ptr<View> view, Attribute attribute, bool marginsGuide = false)
        : mView(std::move(view)), mAttribute(attribute), mMarginsGuide(marginsGuide)
    {
    }

    std::shared_ptr<View> view() const { return mView.lock(); }
    Attribute attribute() const { return mAttribute; }
    bool isMarginsGuide() const { return mMarginsGuide; }

    // New, inactive constraints: this = other + constant, this = constant.
    std::shared_ptr<LayoutConstraint> constraintEqualTo(const LayoutAnchor& other, double constant = 0) const;
    std::shared_ptr<LayoutConstraint> constraintGreaterThanOrEqualTo(const LayoutAnchor& other, double constant = 0) const;
    std::shared_ptr<LayoutConstraint> constraintEqualToConstant(double constant) const;
    std::shared_ptr<LayoutConstraint> constraintGreaterThanOrEqualToConstant(double constant) const;

    // "nameLabel.leading" or "contentView.margins.leading": the view's debug name, else its class.
    std::string description() const;
    static const char* attributeName(Attribute attribute);

private:
    std::weak_ptr<View> mView;
    Attribute mAttribute;
    bool mMarginsGuide;
};
