/*
 * Turns the flat list of specifiers into table sections once, caches both forms together, and
 * answers the table's questions from that cache. Position lookups go through sections(), which
 * forces the build, so the table's callbacks and outside callers work from the same arrangement.
 * Cells, header views and detail screens are made by class name in ClassRegistry and then cast to
 * the type needed, with a failed cast handled at each place. reloadSpecifiers() drops both cached
 * forms, so an index path or a reference into the lists obtained before it must not be used after
 * it.
 */
#include "platform/ui/list/ListController.h"

#include "platform/foundation/ClassRegistry.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/list/ListCell.h"
#include "platform/ui/list/ListHeaderFooterView.h"
#include "platform/ui/list/Specifier.h"

const std::vector<std::shared_ptr<Specifier>>& ListController::specifiers()
{
    // An empty optional means "not built yet", while an engaged but empty vector is a finished
    // build without rows and isn't repeated. The sections are derived in the same pass: for A,
    // group G, B, C the result is {null, [A]} and {G, [B, C]}. A group followed directly by
    // another group keeps an empty row list.
    if (!mSpecifiers) {
        mSpecifiers = buildSpecifiers();
        mSections.clear();
        for (const auto& specifier : *mSpecifiers) {
            if (specifier->kind() == Specifier::Kind::Group)
                mSections.push_back({specifier, {}});
            else if (mSections.empty())
                mSections.push_back({nullptr, {specifier}});
            else
                mSections.back().rows.push_back(specifier);
        }
    }
    return *mSpecifiers;
}

const std::vector<ListController::Section>& ListController::sections()
{
    // Called for its side effect: mSections is filled only while the specifiers are built, so
    // reading it without this call could give an empty list.
    specifiers();
    return mSections;
}

void ListController::reloadSpecifiers()
{
    // Only the caches are dropped here; buildSpecifiers() runs at the next request for rows. Both
    // must go together, since sections share the specifiers of the old list.
    mSpecifiers.reset();
    mSections.clear();
    if (isViewLoaded()) tableView()->reloadData();
}

void ListController::reloadSpecifier(const std::shared_ptr<Specifier>& specifier, bool animated)
{
    if (!specifier || !isViewLoaded()) return;
    // A group, or a row left over from before a rebuild, has no index path and is passed over.
    const auto indexPath = indexPathForSpecifier(*specifier);
    if (!indexPath) return;
    tableView()->reloadRows({*indexPath}, animated ? TableView::RowAnimation::Automatic : TableView::RowAnimation::None);
}

void ListController::reloadSpecifierID(std::string_view identifier, bool animated)
{
    reloadSpecifier(specifierForID(identifier), animated);
}

std::shared_ptr<Specifier> ListController::specifierForID(std::string_view identifier)
{
    // The flat list is searched, so groups are found too, and with duplicate identifiers the first
    // one wins.
    for (const auto& specifier : specifiers())
        if (specifier->identifier() == identifier) return specifier;
    return nullptr;
}

// Compares addresses, not identifiers: a different specifier with the same identifier doesn't
// match. Groups aren't among the rows, so they give nullopt.
std::optional<IndexPath> ListController::indexPathForSpecifier(const Specifier& specifier)
{
    const auto& all = sections();
    for (std::size_t section = 0; section < all.size(); ++section)
        for (std::size_t row = 0; row < all[section].rows.size(); ++row)
            if (all[section].rows[row].get() == &specifier) return IndexPath{int(section), int(row)};
    return std::nullopt;
}

std::shared_ptr<Specifier> ListController::specifierAtIndexPath(const IndexPath& indexPath)
{
    const auto& all = sections();
    // Sizes are compared as int so that negative positions are caught too. Callers rely on a
    // non-null result meaning that indexPath.section is a valid index into sections().
    if (indexPath.section < 0 || indexPath.section >= int(all.size())) return nullptr;
    const auto& rows = all[indexPath.section].rows;
    if (indexPath.row < 0 || indexPath.row >= int(rows.size())) return nullptr;
    return rows[indexPath.row];
}

std::shared_ptr<Specifier> ListController::groupOfSpecifier(const Specifier& specifier)
{
    // Null stands for three cases: the row comes before the first group, the specifier isn't in
    // the list, or it is itself a group.
    const auto indexPath = indexPathForSpecifier(specifier);
    return indexPath ? sections()[indexPath->section].group : nullptr;
}

void ListController::pushController(const std::shared_ptr<ListController>& controller, bool animated)
{
    const auto navigation = navigationController();
    if (!controller || !navigation) return;
    // The parent is set before the push so that the new screen can already reach it while its view
    // loads.
    controller->setParentController(sharedAs<ListController>());
    navigation->pushViewController(controller, animated);
}

void ListController::popController(bool animated)
{
    const auto navigation = navigationController();
    // Pops only while this screen is on top; otherwise a late call would take away a different
    // screen.
    if (navigation && navigation->topViewController().get() == this) navigation->popViewController(animated);
}

int ListController::numberOfSectionsInTableView(TableView&) { return int(sections().size()); }

int ListController::numberOfRowsInSection(TableView&, int section)
{
    const auto& all = sections();
    return section >= 0 && section < int(all.size()) ? int(all[section].rows.size()) : 0;
}

// Makes or reuses a cell, then fills it from the row's specifier in both cases, because a reused
// cell still carries another row's contents.
std::shared_ptr<TableViewCell> ListController::cellForRowAtIndexPath(TableView& tableView, const IndexPath& indexPath)
{
    const auto specifier = specifierAtIndexPath(indexPath);
    if (!specifier) return nullptr;
    const std::string className = specifier->cellClassName().value_or("ListCell");
    // The style is given only when a cell is set up, so cells with and without a value text are
    // kept apart by reuse identifier: "ListCell:value" and "ListCell". A link counts as having a
    // value even when its getter gives none.
    const bool hasValue = specifier->kind() == Specifier::Kind::Link || specifier->value().has_value();
    const auto style = hasValue ? TableViewCell::Style::Value1 : TableViewCell::Style::Default;
    const std::string reuseIdentifier = className + (hasValue ? ":value" : "");
    auto cell = tableView.dequeueReusableCell(reuseIdentifier);
    if (!cell) {
        auto made = std::dynamic_pointer_cast<TableViewCell>(ClassRegistry::shared().make(className));
        // An unknown class name, or a class that isn't a TableViewCell, falls back to a plain
        // ListCell, so there is a cell to set up.
        if (!made) made = ListCell::makeEmpty();
        if (auto listCell = std::dynamic_pointer_cast<ListCell>(made))
            listCell->setUpWithSpecifier(style, reuseIdentifier, specifier);
        else
            made->setUp(style, reuseIdentifier);
        cell = std::move(made);
    }
    if (auto listCell = std::dynamic_pointer_cast<ListCell>(cell))
        listCell->refreshCellContentsWithSpecifier(specifier);
    else
        cell->textLabel()->setText(specifier->title());
    const auto group = sections()[indexPath.section].group;
    // The accessory is set both ways, since a reused cell may still show the checkmark of another
    // row. Outside radio groups it is left as the cell has it.
    if (group && group->isRadioGroup())
        cell->setAccessoryType(group->radioGroupCheckedSpecifier() == specifier ? TableViewCell::Accessory::Checkmark
                                                                                 : TableViewCell::Accessory::None);
    return cell;
}

std::optional<std::string> ListController::titleForHeaderInSection(TableView&, int section)
{
    const auto& all = sections();
    if (section < 0 || section >= int(all.size()) || !all[section].group) return std::nullopt;
    return all[section].group->title();
}

std::optional<std::string> ListController::titleForFooterInSection(TableView&, int section)
{
    const auto& all = sections();
    if (section < 0 || section >= int(all.size()) || !all[section].group) return std::nullopt;
    return all[section].group->footerText();
}

std::shared_ptr<View> ListController::viewForHeaderInSection(TableView&, int section)
{
    const auto& all = sections();
    if (section < 0 || section >= int(all.size()) || !all[section].group) {
        mHeaderViews.erase(section);
        return nullptr;
    }
    const auto& group = all[section].group;
    // The old entry is erased before the early returns, so heightForHeaderInSection can't measure
    // a view that no longer belongs to this section.
    mHeaderViews.erase(section);
    if (!group->headerViewClassName()) return nullptr;
    auto view = std::dynamic_pointer_cast<View>(ClassRegistry::shared().make(*group->headerViewClassName()));
    // A cast across to a sibling base: the registered class has to derive from both View and
    // ListHeaderFooterView, or the section gets no custom header.
    auto* headerFooter = dynamic_cast<ListHeaderFooterView*>(view.get());
    if (!headerFooter) return nullptr;
    headerFooter->setUpWithSpecifier(group);
    // The map holds the view weakly; the returned pointer is what hands ownership to the caller.
    mHeaderViews[section] = view;
    return view;
}

std::optional<double> ListController::heightForHeaderInSection(TableView& tableView, int section)
{
    // Asked right after viewForHeaderInSection made the section's view.
    const auto found = mHeaderViews.find(section);
    if (found == mHeaderViews.end()) return std::nullopt;
    // Locking keeps the view alive while it is measured; if it is already gone, the answer is
    // nullopt, as for a section without a custom header.
    const auto view = found->second.lock();
    auto* headerFooter = dynamic_cast<ListHeaderFooterView*>(view.get());
    if (!headerFooter) return std::nullopt;
    return headerFooter->preferredHeightForWidth(tableView.frame().width());
}

bool ListController::shouldHighlightRowAtIndexPath(TableView&, const IndexPath& indexPath)
{
    const auto specifier = specifierAtIndexPath(indexPath);
    if (!specifier || !specifier->isEnabled()) return false;
    if (specifier->kind() == Specifier::Kind::Button || specifier->kind() == Specifier::Kind::Link) return true;
    // What remains is a static row, which reacts to touch only as a choice in a radio group.
    const auto group = sections()[indexPath.section].group;
    return group && group->isRadioGroup();
}

void ListController::didSelectRowAtIndexPath(TableView& tableView, const IndexPath& indexPath)
{
    tableView.deselectRow(indexPath, true);
    const auto specifier = specifierAtIndexPath(indexPath);
    if (!specifier || !specifier->isEnabled()) return;
    // A button's action may pop this screen and release other references to it; this one keeps the
    // controller alive until the method returns.
    const auto keep = sharedAs<ListController>();
    switch (specifier->kind()) {
    case Specifier::Kind::Button: specifier->performButtonAction(); return;
    case Specifier::Kind::Link: {
        if (!specifier->detailControllerClassName()) return;
        auto controller = std::dynamic_pointer_cast<ListController>(ClassRegistry::shared().make(*specifier->detailControllerClassName()));
        if (!controller) return;
        // The specifier is set before the push, because a detail screen may look up what to show
        // from it as soon as its view loads.
        controller->setSpecifier(specifier);
        pushController(controller, true);
        return;
    }
    case Specifier::Kind::Static:
    case Specifier::Kind::Group: break;
    }
    // Reached by static rows only, as buttons and links have returned above even when they stand
    // in a radio group.
    const auto group = sections()[indexPath.section].group;
    if (group && group->isRadioGroup()) {
        group->setRadioGroupCheckedSpecifier(specifier);
        // The whole section is reloaded because two rows can change: the new choice gains the
        // checkmark and the former one loses it.
        tableView.reloadSections({indexPath.section}, TableView::RowAnimation::None);
    }
}
