/*
 * Loads sections and cells from a data source, stacks them from top to bottom and answers queries
 * from that stored copy. Loading a section gathers its contents, and displaying it adds the views,
 * lays out the whole table and tells the delegate. Recycling feeds a pool that dequeueReusableCell
 * draws from, which is why reloads recycle old cells before they ask for new ones. Row and section
 * queries trigger the first load themselves. Inside an update batch, changes are logged and merely
 * set a flag, and the outermost endUpdates turns that flag into one full reload.
 */
#include "platform/ui/TableView.h"

#include <cmath>
#include <utility>

#include "platform/foundation/ClassRegistry.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TableViewDataSource.h"
#include "platform/ui/TableViewDelegate.h"
#include "platform/ui/TextMeasurer.h"

namespace {

// Automatic heights of section headers and footers: room for the text, or a gap in grouped tables.
double automaticTextHeight(const std::optional<std::string>& text, bool grouped, double empty)
{
    if (!text || text->empty()) return grouped ? empty : 0;
    return std::ceil(TextMeasurer::sizeOfText(*text, Font::groupedSectionHeader()).height) + 21;
}

}  // namespace

std::shared_ptr<TableView> TableView::make(Style style)
{
    auto table = std::shared_ptr<TableView>(new TableView(style));
    table->setDebugName("tableView");
    return table;
}

void TableView::registerCellClass(const std::string& reuseIdentifier, std::string className)
{
    // An identifier has either a class or a factory. Dropping the other kind lets the latest
    // registration win, since dequeueReusableCell looks at factories first.
    mCellFactories.erase(reuseIdentifier);
    mCellClasses[reuseIdentifier] = std::move(className);
}

void TableView::registerCellFactory(const std::string& reuseIdentifier, CellFactory factory)
{
    mCellClasses.erase(reuseIdentifier);
    mCellFactories[reuseIdentifier] = std::move(factory);
}

std::shared_ptr<TableViewCell> TableView::dequeueReusableCell(const std::string& reuseIdentifier)
{
    // The pool comes before the registrations. The cell recycled last is handed out first, and it
    // was already reset when it entered the pool.
    if (auto pool = mReusePool.find(reuseIdentifier); pool != mReusePool.end() && !pool->second.empty()) {
        auto cell = std::move(pool->second.back());
        pool->second.pop_back();
        return cell;
    }
    std::shared_ptr<TableViewCell> cell;
    if (const auto factory = mCellFactories.find(reuseIdentifier); factory != mCellFactories.end()) {
        cell = factory->second();
    } else if (const auto name = mCellClasses.find(reuseIdentifier); name != mCellClasses.end()) {
        // The cast gives null when the registered name makes something other than a TableViewCell,
        // and the caller then gets nullptr.
        cell = std::dynamic_pointer_cast<TableViewCell>(ClassRegistry::shared().make(name->second));
    }
    if (!cell) return nullptr;
    // Each setUp call builds a new content view and labels, so it runs for newly made cells and
    // not for pooled ones, which return above.
    cell->setUp(TableViewCell::Style::Default, reuseIdentifier);
    return cell;
}

void TableView::recycle(const std::shared_ptr<TableViewCell>& cell)
{
    if (!cell) return;
    cell->removeFromSuperview();
    cell->setHighlighted(false);
    cell->prepareForReuse();
    // Cells without an identifier, such as the fallback cells made in loadSection, could never be
    // asked for again, so they are not pooled.
    if (!cell->reuseIdentifier().empty()) mReusePool[cell->reuseIdentifier()].push_back(cell);
}

void TableView::recycle(Section& section)
{
    for (const auto& cell : section.cells) recycle(cell);
    section.cells.clear();
    // Header and footer views are detached but not pooled; loadSection asks the delegate for them
    // anew.
    if (section.headerView) section.headerView->removeFromSuperview();
    if (section.footerView) section.footerView->removeFromSuperview();
}

// Builds the section without attaching any view or setting any frame; displaySection does that
// once the result is stored in mSections. Without a data source the section stays empty, with zero
// heights.
TableView::Section TableView::loadSection(int index)
{
    Section section;
    const auto dataSource = mDataSource.lock();
    const auto delegate = mDelegate.lock();
    if (!dataSource) return section;
    section.headerTitle = dataSource->titleForHeaderInSection(*this, index);
    section.footerTitle = dataSource->titleForFooterInSection(*this, index);
    if (delegate) {
        section.headerView = delegate->viewForHeaderInSection(*this, index);
        section.footerView = delegate->viewForFooterInSection(*this, index);
    }
    // A negative count is treated as no rows.
    const int rows = std::max(0, dataSource->numberOfRowsInSection(*this, index));
    for (int row = 0; row < rows; ++row) {
        auto cell = dataSource->cellForRowAtIndexPath(*this, {index, row});
        // A plain cell stands in for a missing one, so positions in the cells vector stay equal to
        // row numbers and later code can use the entries without a null check.
        if (!cell) cell = TableViewCell::make(TableViewCell::Style::Default, "");
        // The inset is copied into the cell here, so a later change of the table's inset reaches
        // cells as they are loaded again.
        cell->setSeparatorInset(mSeparatorInset);
        section.cells.push_back(std::move(cell));
    }
    const bool grouped = mStyle == Style::Grouped;
    const auto headerHeight = delegate ? delegate->heightForHeaderInSection(*this, index) : std::nullopt;
    const auto footerHeight = delegate ? delegate->heightForFooterInSection(*this, index) : std::nullopt;
    // A height from the delegate wins, even zero; the automatic height applies when the delegate
    // is absent or returns no value.
    section.headerHeight = headerHeight.value_or(automaticTextHeight(section.headerTitle, grouped, 18));
    section.footerHeight = footerHeight.value_or(automaticTextHeight(section.footerTitle, grouped, 18));
    return section;
}

// Expects mSections[index] to be filled by loadSection already.
void TableView::displaySection(int index)
{
    auto& section = mSections[index];
    if (section.headerView) addSubview(section.headerView);
    if (section.footerView) addSubview(section.footerView);
    for (const auto& cell : section.cells) addSubview(cell);
    // Frames are set before the delegate hears of the cells, so willDisplayCell sees them in
    // place. The whole table is laid out because a changed section height shifts all sections
    // below it.
    layoutRows();
    if (const auto delegate = mDelegate.lock())
        for (std::size_t row = 0; row < section.cells.size(); ++row)
            delegate->willDisplayCell(*this, *section.cells[row], {index, int(row)});
}

void TableView::reloadData()
{
    // Holds the table through the callbacks below, which might release the last outside reference
    // to it.
    const auto keep = sharedAs<TableView>();
    for (auto& section : mSections) recycle(section);
    mSections.clear();
    // Set before the data source is called: a callback that queries the table would otherwise find
    // it unloaded in ensureLoaded and start another reload from within this one.
    mLoaded = true;
    mSelected.reset();
    const auto dataSource = mDataSource.lock();
    // Without a data source the table counts as loaded with zero sections, so one that is set
    // afterwards needs a reload before its rows appear.
    const int count = dataSource ? std::max(0, dataSource->numberOfSectionsInTableView(*this)) : 0;
    for (int index = 0; index < count; ++index) mSections.push_back(loadSection(index));
    // A second pass, so that all sections are stored before the first willDisplayCell call and the
    // delegate can query the complete table.
    for (int index = 0; index < count; ++index) displaySection(index);
}

void TableView::ensureLoaded()
{
    if (!mLoaded) reloadData();
}

void TableView::reloadSections(const std::set<int>& sections, RowAnimation animation)
{
    mUpdateLog.push_back("reload sections " + sectionList(sections) + " " + animationName(animation));
    if (mUpdateDepth > 0) {
        // The section numbers are not kept for later; the batch ends in a full reload, which
        // covers them.
        mReloadAtEndOfUpdates = true;
        return;
    }
    // Nothing is stored yet that could be replaced in part, so the first load takes the place of
    // the partial one.
    if (!mLoaded) return reloadData();
    for (const int index : sections) {
        if (index < 0 || index >= int(mSections.size())) continue;
        // Recycled first, so that the data source can get these same cells back from
        // dequeueReusableCell while the section loads.
        recycle(mSections[index]);
        mSections[index] = loadSection(index);
        displaySection(index);
    }
}

void TableView::reloadRows(const std::vector<IndexPath>& indexPaths, RowAnimation animation)
{
    std::string rows;
    for (const auto& indexPath : indexPaths) rows += (rows.empty() ? "" : ",") + indexPath.description();
    mUpdateLog.push_back("reload rows " + rows + " " + animationName(animation));
    if (mUpdateDepth > 0) {
        mReloadAtEndOfUpdates = true;
        return;
    }
    if (!mLoaded) return reloadData();
    const auto dataSource = mDataSource.lock();
    const auto delegate = mDelegate.lock();
    if (!dataSource) return;
    for (const auto& indexPath : indexPaths) {
        // Paths outside the loaded table are skipped and the remaining ones still handled. The row
        // count comes from the last load, so this method replaces cells but never adds or removes
        // rows.
        if (indexPath.section < 0 || indexPath.section >= int(mSections.size())) continue;
        auto& cells = mSections[indexPath.section].cells;
        if (indexPath.row < 0 || indexPath.row >= int(cells.size())) continue;
        recycle(cells[indexPath.row]);
        auto cell = dataSource->cellForRowAtIndexPath(*this, indexPath);
        if (!cell) cell = TableViewCell::make(TableViewCell::Style::Default, "");
        cell->setSeparatorInset(mSeparatorInset);
        cells[indexPath.row] = cell;
        addSubview(cell);
        // The new cell may differ in height, which moves all rows below it; this also gives it its
        // frame before willDisplayCell.
        layoutRows();
        if (delegate) delegate->willDisplayCell(*this, *cell, indexPath);
    }
}

void TableView::beginUpdates() { ++mUpdateDepth; }

void TableView::endUpdates()
{
    // An end without a matching begin is ignored, which keeps the depth from going negative.
    if (mUpdateDepth == 0) return;
    // Batches nest: after two begins, the first end lowers the depth from 2 to 1 and returns, and
    // the second does the reload.
    if (--mUpdateDepth > 0) return;
    // The flag is cleared before the reload runs, so a batch opened by a callback starts with a
    // fresh one.
    if (std::exchange(mReloadAtEndOfUpdates, false)) reloadData();
}

void TableView::insertSections(const std::set<int>& sections, RowAnimation animation)
{
    // The numbers go into the log alone. What the table shows afterwards comes from the data
    // source, which must already report the new sections when the reload happens.
    mUpdateLog.push_back("insert sections " + sectionList(sections) + " " + animationName(animation));
    if (mUpdateDepth > 0)
        mReloadAtEndOfUpdates = true;
    else
        reloadData();
}

void TableView::deleteSections(const std::set<int>& sections, RowAnimation animation)
{
    mUpdateLog.push_back("delete sections " + sectionList(sections) + " " + animationName(animation));
    if (mUpdateDepth > 0)
        mReloadAtEndOfUpdates = true;
    else
        reloadData();
}

int TableView::numberOfSections()
{
    ensureLoaded();
    return int(mSections.size());
}

int TableView::numberOfRowsInSection(int section)
{
    ensureLoaded();
    return section >= 0 && section < int(mSections.size()) ? int(mSections[section].cells.size()) : 0;
}

std::shared_ptr<TableViewCell> TableView::cellForRowAtIndexPath(const IndexPath& indexPath)
{
    // numberOfRowsInSection loads the table if needed and gives 0 for an unknown section, so this
    // one test also guards the section index used below.
    if (indexPath.row < 0 || indexPath.row >= numberOfRowsInSection(indexPath.section)) return nullptr;
    return mSections[indexPath.section].cells[indexPath.row];
}

std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell& cell)
{
    ensureLoaded();
    for (std::size_t section = 0; section < mSections.size(); ++section)
        for (std::size_t row = 0; row < mSections[section].cells.size(); ++row)
            if (mSections[section].cells[row].get() == &cell) return IndexPath{int(section), int(row)};
    return std::nullopt;
}

std::optional<std::string> TableView::headerTitle(int section)
{
    // The count is asked for first, so even a negative section triggers the first load before it
    // is turned down.
    return section < numberOfSections() && section >= 0 ? mSections[section].headerTitle : std::nullopt;
}
std::optional<std::string> TableView::footerTitle(int section)
{
    return section < numberOfSections() && section >= 0 ? mSections[section].footerTitle : std::nullopt;
}
std::shared_ptr<View> TableView::headerView(int section)
{
    return section < numberOfSections() && section >= 0 ? mSections[section].headerView : nullptr;
}
double TableView::headerHeight(int section)
{
    return section < numberOfSections() && section >= 0 ? mSections[section].headerHeight : 0;
}
double TableView::footerHeight(int section)
{
    return section < numberOfSections() && section >= 0 ? mSections[section].footerHeight : 0;
}

Rect TableView::rectForRowAtIndexPath(const IndexPath& indexPath)
{
    const auto cell = cellForRowAtIndexPath(indexPath);
    return cell ? cell->frame() : Rect();
}

void TableView::tapRow(const IndexPath& indexPath)
{
    const auto cell = cellForRowAtIndexPath(indexPath);
    // A disabled or hidden cell swallows the tap before the delegate hears of it.
    if (!cell || !cell->isUserInteractionEnabled() || cell->isHidden()) return;
    const auto keep = sharedAs<TableView>();
    const auto delegate = mDelegate.lock();
    if (!delegate) return;
    cell->setHighlighted(delegate->shouldHighlightRowAtIndexPath(*this, indexPath));
    // The delegate can refuse by returning nothing, which undoes the highlight and leaves the
    // earlier selection as it was, or can name another row, which is then the one stored and
    // reported.
    const auto target = delegate->willSelectRowAtIndexPath(*this, indexPath);
    if (!target) {
        cell->setHighlighted(false);
        return;
    }
    mSelected = target;
    delegate->didSelectRowAtIndexPath(*this, *target);
}

void TableView::deselectRow(const IndexPath& indexPath, bool)
{
    // The selection is cleared just when it is this row, while the highlight goes off in either
    // case.
    if (mSelected == indexPath) mSelected.reset();
    if (const auto cell = cellForRowAtIndexPath(indexPath)) cell->setHighlighted(false);
}

Size TableView::contentSize()
{
    ensureLoaded();
    double height = 0;
    for (const auto& section : mSections) {
        height += section.headerHeight + section.footerHeight;
        // Uses the frames from the last layout instead of asking the delegate for heights again. A
        // header of 18 and two rows of 44 give 106.
        for (const auto& cell : section.cells) height += cell->frame().height();
    }
    return {frame().width(), height};
}

void TableView::setFrame(const Rect& frame)
{
    // Compared before the base class stores the new frame. Row heights do not depend on the
    // table's height, so a change of height alone needs no new row layout here.
    const bool widthChanged = frame.width() != this->frame().width();
    View::setFrame(frame);
    if (widthChanged && mLoaded) layoutRows();
}

void TableView::layoutSubviews() { layoutRows(); }

void TableView::layoutRows()
{
    const auto delegate = mDelegate.lock();
    const double width = frame().width();
    double y = 0;
    for (std::size_t index = 0; index < mSections.size(); ++index) {
        auto& section = mSections[index];
        if (section.headerView) section.headerView->setFrame(Rect(0, y, width, section.headerHeight));
        y += section.headerHeight;
        for (std::size_t row = 0; row < section.cells.size(); ++row) {
            const auto& cell = section.cells[row];
            // The delegate's height comes first, then the table's fixed row height unless that is
            // kAutomaticDimension, and last the cell's own automatic height.
            std::optional<double> height = delegate ? delegate->heightForRowAtIndexPath(*this, {int(index), int(row)}) : std::nullopt;
            if (!height && mRowHeight != kAutomaticDimension) height = mRowHeight;
            cell->setFrame(Rect(0, y, width, height.value_or(cell->automaticHeight())));
            // With a header of 18 and rows of 44 and 60, the rows start at 18 and 62 and the
            // footer at 122.
            y += cell->frame().height();
        }
        if (section.footerView) section.footerView->setFrame(Rect(0, y, width, section.footerHeight));
        y += section.footerHeight;
    }
}

const char* TableView::animationName(RowAnimation animation)
{
    // Indexed by the enum value, so the order must match RowAnimation, and a new enumerator needs
    // a name here.
    static constexpr const char* names[] = {"none", "fade", "automatic"};
    return names[int(animation)];
}

std::string TableView::sectionList(const std::set<int>& sections)
{
    std::string list;
    // A set iterates in ascending order, so 3 and 1 are logged as "1,3" whatever order the caller
    // used.
    for (const int section : sections) list += (list.empty() ? "" : ",") + std::to_string(section);
    return list;
}
