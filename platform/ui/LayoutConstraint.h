#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/ui/LayoutAnchor.h"

// A recorded layout rule: first = second × multiplier + constant (or ≥), with a priority. There is
// no solver: views are placed by their own layout code, and tests read what was asked. An active
// constraint is kept by the view of its first item until it is deactivated.
class LayoutConstraint final : public Object {
public:
    enum class Relation { Equal, GreaterThanOrEqual, LessThanOrEqual };
    static constexpr double kPriorityRequired = 1000;
    static constexpr double kPriorityDefaultHigh = 750;
    static constexpr double kPriorityDefaultLow = 250;

    static std::shared_ptr<LayoutConstraint> make(LayoutAnchor first, Relation relation, std::optional<LayoutAnchor> second,
                                                  double constant);

    const LayoutAnchor& firstAnchor() const { return mFirst; }
    const std::optional<LayoutAnchor>& secondAnchor() const { return mSecond; }
    Relation relation() const { return mRelation; }
    double constant() const { return mConstant; }
    void setConstant(double constant) { mConstant = constant; }
    double multiplier() const { return mMultiplier; }
    double priority() const { return mPriority; }
    void setPriority(double priority) { mPriority = priority; }

    bool isActive() const { return mActive; }
    void setActive(bool active);
    static void activate(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints);
    static void deactivate(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints);

    std::string_view className() const override { return "LayoutConstraint"; }
    // "nameLabel.leading = contentView.margins.leading + 8 @1000"
    std::string description() const override;

private:
    LayoutConstraint(LayoutAnchor first, Relation relation, std::optional<LayoutAnchor> second, double constant)
        : mFirst(std::move(first)), mSecond(std::move(second)), mRelation(relation), mConstant(constant)
    {
    }

    LayoutAnchor mFirst;
    std::optional<LayoutAnchor> mSecond;
    Relation mRelation;
    double mConstant;
    double mMultiplier = 1;
    double mPriority = kPriorityRequired;
    bool mActive = false;
};

using LayoutConstraints = std::vector<std::shared_ptr<LayoutConstraint>>;
