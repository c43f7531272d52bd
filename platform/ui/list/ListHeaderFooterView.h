#pragma once

#include <memory>

class Specifier;

// What a view class named as a group's header view answers besides being a View: it is set up
// from the group and says how high it wants to be.
class ListHeaderFooterView {
public:
    virtual ~ListHeaderFooterView() = default;
    virtual void setUpWithSpecifier(const std::shared_ptr<Specifier>& specifier) = 0;
    virtual double preferredHeightForWidth(double width) = 0;
};
