#pragma once

#include <memory>

#include "platform/ui/TableView.h"
#include "platform/ui/TableViewDataSource.h"
#include "platform/ui/TableViewDelegate.h"
#include "platform/ui/ViewController.h"

// A screen that is one table, its own data source and delegate. The table loads its rows the
// first time the screen appears.
class TableViewController : public ViewController, public TableViewDataSource, public TableViewDelegate {
public:
    static std::shared_ptr<TableViewController> make(TableView::Style style)
    {
        return std::shared_ptr<TableViewController>(new TableViewController(style));
    }
    std::string_view className() const override { return "TableViewController"; }

    std::shared_ptr<TableView> tableView();
    TableView::Style tableStyle() const { return mStyle; }

    int numberOfRowsInSection(TableView&, int) override { return 0; }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView&, const IndexPath&) override { return nullptr; }

protected:
    explicit TableViewController(TableView::Style style) : mStyle(style) {}
    std::shared_ptr<View> loadView() override;
    void viewWillAppear(bool animated) override;

private:
    TableView::Style mStyle;
    bool mLoadedOnce = false;
};
