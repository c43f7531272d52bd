#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/ui/IndexPath.h"
#include "platform/ui/View.h"

class TableViewCell;
class TableViewDataSource;
class TableViewDelegate;

// A table: sections of rows, with header and footer texts or views. Headless, it keeps a cell for
// every row (not only the visible ones), laid out one below the other, so that every row can be
// read. Cells are made by the class or factory registered for their reuse identifier and handed
// out again after prepareForReuse. The data source and delegate are held weakly.
class TableView final : public View {
public:
    enum class Style { Plain, Grouped };
    enum class RowAnimation { None, Fade, Automatic };
    static constexpr double kAutomaticDimension = -1;
    using CellFactory = std::function<std::shared_ptr<TableViewCell>()>;

    static std::shared_ptr<TableView> make(Style style);
    std::string_view className() const override { return "TableView"; }

    Style style() const { return mStyle; }
    void setDataSource(std::weak_ptr<TableViewDataSource> dataSource) { mDataSource = std::move(dataSource); }
    void setDelegate(std::weak_ptr<TableViewDelegate> delegate) { mDelegate = std::move(delegate); }

    // Cells for a reuse identifier: a class of the class registry (a TableViewCell) or a factory.
    void registerCellClass(const std::string& reuseIdentifier, std::string className);
    void registerCellFactory(const std::string& reuseIdentifier, CellFactory factory);
    // A cell set up for the identifier: one handed back earlier, else a new one; nullptr when
    // nothing is registered for the identifier.
    std::shared_ptr<TableViewCell> dequeueReusableCell(const std::string& reuseIdentifier);

    // Asks the data source for everything again.
    void reloadData();
    void reloadSections(const std::set<int>& sections, RowAnimation animation);
    void reloadRows(const std::vector<IndexPath>& indexPaths, RowAnimation animation);
    // Section inserts and deletes between begin and end take effect, all at once, at the end.
    void beginUpdates();
    void endUpdates();
    void insertSections(const std::set<int>& sections, RowAnimation animation);
    void deleteSections(const std::set<int>& sections, RowAnimation animation);
    // Every change asked for, in order ("insert sections 1 fade", "reload rows 0.2 automatic").
    const std::vector<std::string>& updateLog() const { return mUpdateLog; }

    int numberOfSections();
    int numberOfRowsInSection(int section);
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(const IndexPath& indexPath);
    std::optional<IndexPath> indexPathForCell(const TableViewCell& cell);
    std::optional<std::string> headerTitle(int section);
    std::optional<std::string> footerTitle(int section);
    std::shared_ptr<View> headerView(int section);
    double headerHeight(int section);
    double footerHeight(int section);
    Rect rectForRowAtIndexPath(const IndexPath& indexPath);

    // A tap on the row: highlight when the delegate allows it, then will-select and did-select.
    void tapRow(const IndexPath& indexPath);
    std::optional<IndexPath> indexPathForSelectedRow() const { return mSelected; }
    void deselectRow(const IndexPath& indexPath, bool animated);

    bool isScrollEnabled() const { return mScrollEnabled; }
    void setScrollEnabled(bool enabled) { mScrollEnabled = enabled; }
    Size contentSize();
    double rowHeight() const { return mRowHeight; }
    void setRowHeight(double height) { mRowHeight = height; }
    double estimatedRowHeight() const { return mEstimatedRowHeight; }
    void setEstimatedRowHeight(double height) { mEstimatedRowHeight = height; }
    const EdgeInsets& separatorInset() const { return mSeparatorInset; }
    void setSeparatorInset(const EdgeInsets& inset) { mSeparatorInset = inset; }

    void setFrame(const Rect& frame) override;
    void layoutSubviews() override;

private:
    struct Section {
        std::optional<std::string> headerTitle;
        std::optional<std::string> footerTitle;
        std::shared_ptr<View> headerView;
        std::shared_ptr<View> footerView;
        double headerHeight = 0;
        double footerHeight = 0;
        std::vector<std::shared_ptr<TableViewCell>> cells;
    };
    explicit TableView(Style style) : mStyle(style) {}
    void ensureLoaded();
    Section loadSection(int section);
    void recycle(Section& section);
    void recycle(const std::shared_ptr<TableViewCell>& cell);
    void displaySection(int section);
    void layoutRows();
    static const char* animationName(RowAnimation animation);
    static std::string sectionList(const std::set<int>& sections);

    Style mStyle;
    std::weak_ptr<TableViewDataSource> mDataSource;
    std::weak_ptr<TableViewDelegate> mDelegate;
    std::map<std::string, std::string> mCellClasses;
    std::map<std::string, CellFactory> mCellFactories;
    std::map<std::string, std::vector<std::shared_ptr<TableViewCell>>> mReusePool;
    std::vector<Section> mSections;
    bool mLoaded = false;
    int mUpdateDepth = 0;
    bool mReloadAtEndOfUpdates = false;
    std::vector<std::string> mUpdateLog;
    std::optional<IndexPath> mSelected;
    bool mScrollEnabled = true;
    double mRowHeight = kAutomaticDimension;
    double mEstimatedRowHeight = 44;
    EdgeInsets mSeparatorInset{0, 15, 0, 0};
};
