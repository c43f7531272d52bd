#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/TableViewController.h"

class ListCell;
class Specifier;

// A screen of the settings application: a grouped table whose rows are built from specifiers on
// demand and kept until the next full rebuild. Each group starts a section (rows before the first
// group stand in a section of their own). The default tap handling runs a button's action, pushes
// a link's screen (made by class name, with this screen as its weak parent and the row as its
// specifier) and marks a row of a radio group; subclasses add theirs after calling the base.
class ListController : public TableViewController {
public:
    std::string_view className() const override { return "ListController"; }

    // The rows, built by buildSpecifiers() on first use.
    const std::vector<std::shared_ptr<Specifier>>& specifiers();
    // Rebuilds every row.
    void reloadSpecifiers();
    void reloadSpecifier(const std::shared_ptr<Specifier>& specifier, bool animated);
    void reloadSpecifierID(std::string_view identifier, bool animated);
    std::shared_ptr<Specifier> specifierForID(std::string_view identifier);
    std::optional<IndexPath> indexPathForSpecifier(const Specifier& specifier);
    std::shared_ptr<Specifier> specifierAtIndexPath(const IndexPath& indexPath);
    // The group a row stands in, if any.
    std::shared_ptr<Specifier> groupOfSpecifier(const Specifier& specifier);

    // The screen that pushed this one, and the row that opened it.
    std::shared_ptr<ListController> parentController() const { return mParent.lock(); }
    void setParentController(const std::shared_ptr<ListController>& parent) { mParent = parent; }
    const std::shared_ptr<Specifier>& specifier() const { return mSpecifier; }
    void setSpecifier(std::shared_ptr<Specifier> specifier) { mSpecifier = std::move(specifier); }

    // Pushes `controller` with this screen as its parent.
    void pushController(const std::shared_ptr<ListController>& controller, bool animated);
    // Leaves this screen.
    void popController(bool animated);

    // The table's side.
    int numberOfSectionsInTableView(TableView& tableView) override;
    int numberOfRowsInSection(TableView& tableView, int section) override;
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) override;
    std::optional<std::string> titleForHeaderInSection(TableView& tableView, int section) override;
    std::optional<std::string> titleForFooterInSection(TableView& tableView, int section) override;
    std::shared_ptr<View> viewForHeaderInSection(TableView& tableView, int section) override;
    std::optional<double> heightForHeaderInSection(TableView& tableView, int section) override;
    bool shouldHighlightRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) override;

protected:
    ListController() : TableViewController(TableView::Style::Grouped) {}
    // The rows; called again after reloadSpecifiers().
    virtual std::vector<std::shared_ptr<Specifier>> buildSpecifiers() { return {}; }

private:
    struct Section {
        std::shared_ptr<Specifier> group;
        std::vector<std::shared_ptr<Specifier>> rows;
    };
    const std::vector<Section>& sections();

    std::optional<std::vector<std::shared_ptr<Specifier>>> mSpecifiers;
    std::vector<Section> mSections;
    // The header views made last, by section: a table asks their height right after making them.
    std::map<int, std::weak_ptr<View>> mHeaderViews;
    std::weak_ptr<ListController> mParent;
    std::shared_ptr<Specifier> mSpecifier;
};
