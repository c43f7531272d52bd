/*
 * Drives a table view whose data source and delegate are one Rows object, and checks cell
 * creation, reuse, batched updates, selection and heights. The fixture ties the identifier "Tall"
 * to a class name, which the class registry resolves to TallCell. The table asks Rows for counts
 * and cells, Rows dequeues each cell from the table again, and both the cells and Rows keep
 * records for the tests to compare. A test that changes the number of sections updates the counts
 * first and then tells the table.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/ClassRegistry.h"
#include "platform/ui/Label.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TableViewDataSource.h"
#include "platform/ui/TableViewDelegate.h"

namespace {

// A cell class known by name, 88 points high by its content's height constraint.
class TallCell final : public TableViewCell {
public:
    std::string_view className() const override { return "TestTallCell"; }
    void setUp(Style style, const std::string& reuseIdentifier) override
    {
        TableViewCell::setUp(style, reuseIdentifier);
        auto height = contentView()->heightAnchor().constraintEqualToConstant(88);
        // At less than required priority, this height gives way to a required constraint that
        // conflicts with it.
        height->setPriority(LayoutConstraint::kPriorityDefaultHigh);
        height->setActive(true);
        // Read together with reuses: a recycled cell has one set-up and a growing number of
        // reuses, while a rebuilt one would start again with no reuses.
        ++setUps;
    }
    void prepareForReuse() override { ++reuses; }
    int setUps = 0;
    int reuses = 0;
};
const bool tallCellRegistered = ClassRegistry::shared().registerClass("TestTallCell", [] { return std::make_shared<TallCell>(); });

// Sections of the given row counts; every row is a "Tall" cell titled "s.r".
class Rows final : public Object, public TableViewDataSource, public TableViewDelegate {
public:
    int numberOfSectionsInTableView(TableView&) override { return int(counts.size()); }
    int numberOfRowsInSection(TableView&, int section) override { return counts[std::size_t(section)]; }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& table, const IndexPath& indexPath) override
    {
        // The result is used without a null check, which is sound only because SetUp registers
        // "Tall"; an unregistered identifier yields null.
        auto cell = table.dequeueReusableCell("Tall");
        cell->textLabel()->setText(indexPath.description());
        ++cellsAsked;
        return cell;
    }
    std::optional<std::string> titleForHeaderInSection(TableView&, int section) override { return "S" + std::to_string(section); }
    std::optional<IndexPath> willSelectRowAtIndexPath(TableView&, const IndexPath& indexPath) override
    {
        // Row 1 of every section refuses selection; returning the path unchanged lets the tap go
        // on.
        if (indexPath.row == 1) return std::nullopt;
        return indexPath;
    }
    void didSelectRowAtIndexPath(TableView&, const IndexPath& indexPath) override { selected.push_back(indexPath.description()); }
    void willDisplayCell(TableView&, TableViewCell&, const IndexPath& indexPath) override { displayed.push_back(indexPath.description()); }

    // Two rows, then one, which gives the titles 0.0, 0.1 and 1.0.
    std::vector<int> counts{2, 1};
    int cellsAsked = 0;
    std::vector<std::string> selected;
    std::vector<std::string> displayed;
};

class TableViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        table->setFrame(Rect(0, 0, 320, 600));
        table->setDataSource(rows);
        table->setDelegate(rows);
        table->registerCellClass("Tall", "TestTallCell");
    }
    // Takes the counts from the table and not from Rows, so it shows what the table believes after
    // an update. Some tests call it only to have the cells loaded before they change something.
    std::vector<std::string> titles()
    {
        std::vector<std::string> out;
        for (int section = 0; section < table->numberOfSections(); ++section)
            for (int row = 0; row < table->numberOfRowsInSection(section); ++row)
                out.push_back(*table->cellForRowAtIndexPath({section, row})->textLabel()->text());
        return out;
    }
    std::shared_ptr<TableView> table = TableView::make(TableView::Style::Grouped);
    std::shared_ptr<Rows> rows = std::make_shared<Rows>();
};

TEST_F(TableViewTest, EveryRowHasACellMadeByClassNameAndLaidOutByItsHeight)
{
    EXPECT_EQ(titles(), (std::vector<std::string>{"0.0", "0.1", "1.0"}));
    EXPECT_EQ(rows->displayed, (std::vector<std::string>{"0.0", "0.1", "1.0"}));
    const auto first = table->cellForRowAtIndexPath({0, 0});
    ASSERT_TRUE(std::dynamic_pointer_cast<TallCell>(first));
    EXPECT_EQ(first->reuseIdentifier(), "Tall");
    EXPECT_EQ(table->rectForRowAtIndexPath({0, 1}).height(), 88);
    // Rows touch: the second starts exactly where the first ends.
    EXPECT_EQ(table->rectForRowAtIndexPath({0, 1}).minY(), table->rectForRowAtIndexPath({0, 0}).maxY());
    EXPECT_EQ(table->headerTitle(1), "S1");
    EXPECT_EQ(table->dequeueReusableCell("Unknown"), nullptr);
}

TEST_F(TableViewTest, ReloadingHandsCellsOutAgainAfterPreparingThem)
{
    titles();
    const auto before = std::dynamic_pointer_cast<TallCell>(table->cellForRowAtIndexPath({1, 0}));
    table->reloadSections({1}, TableView::RowAnimation::None);
    const auto after = std::dynamic_pointer_cast<TallCell>(table->cellForRowAtIndexPath({1, 0}));
    // The very same object comes back: the reload returned the cell for reuse, and the dequeue in
    // Rows handed it out again.
    EXPECT_EQ(before, after);
    EXPECT_EQ(after->reuses, 1);
    EXPECT_EQ(after->setUps, 1);
    table->reloadRows({{0, 1}, {7, 0}}, TableView::RowAnimation::Automatic);
    // Three cells for the first load, one for the reloaded section and one for row 0.1 make 5.
    // Path 7.0 does not exist and asks for no cell, yet the log below still lists it.
    EXPECT_EQ(rows->cellsAsked, 5);
    EXPECT_EQ(table->updateLog(), (std::vector<std::string>{"reload sections 1 none", "reload rows 0.1,7.0 automatic"}));
}

TEST_F(TableViewTest, SectionInsertsAndDeletesTakeEffectTogetherAtTheEndOfABatch)
{
    titles();
    // The source already reports three sections here, but the table must keep answering 2 until
    // the batch ends. Afterwards the titles follow these counts: one row, two rows, one row.
    rows->counts = {1, 2, 1};
    table->beginUpdates();
    table->insertSections({2}, TableView::RowAnimation::Fade);
    table->deleteSections({0}, TableView::RowAnimation::Fade);
    EXPECT_EQ(table->numberOfSections(), 2);  // nothing moved yet
    table->endUpdates();
    EXPECT_EQ(titles(), (std::vector<std::string>{"0.0", "1.0", "1.1", "2.0"}));
    EXPECT_EQ(table->updateLog(), (std::vector<std::string>{"insert sections 2 fade", "delete sections 0 fade"}));
}

TEST_F(TableViewTest, ATapSelectsUnlessTheDelegateTurnsItAside)
{
    table->tapRow({0, 0});
    table->tapRow({0, 1});
    // This path lies outside the table and must be ignored without reaching the delegate.
    table->tapRow({5, 5});
    // Row 1.0 would pass the delegate, so only the disabled cell can stop this tap.
    table->cellForRowAtIndexPath({1, 0})->setUserInteractionEnabled(false);
    table->tapRow({1, 0});
    // Of the four taps just the first gets through: 0.1 is turned aside by the delegate, 5.5 does
    // not exist and 1.0 is disabled.
    EXPECT_EQ(rows->selected, (std::vector<std::string>{"0.0"}));
    EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{0, 0}));
    EXPECT_TRUE(table->cellForRowAtIndexPath({0, 0})->isHighlighted());
    table->deselectRow({0, 0}, true);
    EXPECT_FALSE(table->indexPathForSelectedRow());
}

TEST_F(TableViewTest, ContentHeightCountsHeadersRowsAndFooters)
{
    const double rowsHeight = 3 * 88;
    EXPECT_EQ(table->contentSize().height,
              rowsHeight + table->headerHeight(0) + table->headerHeight(1) + table->footerHeight(0) + table->footerHeight(1));
    // Makes sure the sum above really includes header space; with headers of zero height it would
    // hold even if they were left out.
    EXPECT_GT(table->headerHeight(0), 0);
}

}  // namespace
