#pragma once

#include <memory>

#include "platform/ui/TableViewCell.h"

class Specifier;

// The list controller's cell: shows its row's title, its value text, a disclosure mark on links,
// and greys out a disabled row. Subclasses made by class name get their row before setUp runs.
class ListCell : public TableViewCell {
public:
    static std::shared_ptr<ListCell> makeEmpty() { return std::shared_ptr<ListCell>(new ListCell()); }
    std::string_view className() const override { return "ListCell"; }

    // setUp with the row known to it.
    void setUpWithSpecifier(Style style, const std::string& reuseIdentifier, const std::shared_ptr<Specifier>& specifier);
    const std::shared_ptr<Specifier>& specifier() const { return mSpecifier; }
    // Shows the row; overrides call the base.
    virtual void refreshCellContentsWithSpecifier(const std::shared_ptr<Specifier>& specifier);

protected:
    ListCell() = default;

private:
    std::shared_ptr<Specifier> mSpecifier;
};
