#include "platform/ui/LayoutConstraint.h"

#include "platform/ui/Geometry.h"
#include "platform/ui/View.h"

std::shared_ptr<LayoutConstraint> LayoutAnchor::constraintEqualTo(const LayoutAnchor& other, double constant) const
{
    return LayoutConstraint::make(*this, LayoutConstraint::Relation::Equal, other, constant);
}
std::shared_ptr<LayoutConstraint> LayoutAnchor::constraintGreaterThanOrEqualTo(const LayoutAnchor& other, double constant) const
{
    return LayoutConstraint::make(*this, LayoutConstraint::Relation::GreaterThanOrEqual, other, constant);
}
std::shared_ptr<LayoutConstraint> LayoutAnchor::constraintEqualToConstant(double constant) const
{
    return LayoutConstraint::make(*this, LayoutConstraint::Relation::Equal, std::nullopt, constant);
}
std::shared_ptr<LayoutConstraint> LayoutAnchor::constraintGreaterThanOrEqualToConstant(double constant) const
{
    return LayoutConstraint::make(*this, LayoutConstraint::Relation::GreaterThanOrEqual, std::nullopt, constant);
}

const char* LayoutAnchor::attributeName(Attribute attribute)
{
    static constexpr const char* names[] = {"leading", "trailing", "left",    "right",   "top",           "bottom",
                                            "width",   "height",   "centerX", "centerY", "firstBaseline", "lastBaseline"};
    return names[int(attribute)];
}

std::string LayoutAnchor::description() const
{
    const auto view = mView.lock();
    std::string name = view ? view->debugName() : "(gone)";
    if (mMarginsGuide) name += ".margins";
    return name + "." + attributeName(mAttribute);
}

std::shared_ptr<LayoutConstraint> LayoutConstraint::make(LayoutAnchor first, Relation relation, std::optional<LayoutAnchor> second,
                                                         double constant)
{
    return std::shared_ptr<LayoutConstraint>(new LayoutConstraint(std::move(first), relation, std::move(second), constant));
}

void LayoutConstraint::setActive(bool active)
{
    if (active == mActive) return;
    const auto view = mFirst.view();
    if (!view) return;
    mActive = active;
    if (active)
        view->installConstraint(sharedAs<LayoutConstraint>());
    else
        view->uninstallConstraint(*this);
}

void LayoutConstraint::activate(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints)
{
    for (const auto& constraint : constraints) constraint->setActive(true);
}

void LayoutConstraint::deactivate(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints)
{
    for (const auto& constraint : constraints) constraint->setActive(false);
}

std::string LayoutConstraint::description() const
{
    static constexpr const char* relations[] = {"=", ">=", "<="};
    std::string text = mFirst.description() + " " + relations[int(mRelation)] + " ";
    if (mSecond) {
        text += mSecond->description();
        if (mMultiplier != 1) text += " * " + shortNumberText(mMultiplier);
        if (mConstant > 0) text += " + " + shortNumberText(mConstant);
        if (mConstant < 0) text += " - " + shortNumberText(-mConstant);
    } else {
        text += shortNumberText(mConstant);
    }
    return text + " @" + shortNumberText(mPriority);
}
