/*
 * Creates the table as the controller's view, with the controller as its data source and delegate,
 * and loads it on first appearance.
 */
#include "platform/ui/TableViewController.h"

#include <utility>

// The cast is unchecked, so a loadView override must still return a TableView.
std::shared_ptr<TableView> TableViewController::tableView() { return std::static_pointer_cast<TableView>(view()); }

std::shared_ptr<View> TableViewController::loadView()
{
    auto table = TableView::make(mStyle);
    table->setDataSource(std::dynamic_pointer_cast<TableViewDataSource>(sharedAs<Object>()));
    table->setDelegate(std::dynamic_pointer_cast<TableViewDelegate>(sharedAs<Object>()));
    return table;
}

void TableViewController::viewWillAppear(bool animated)
{
    ViewController::viewWillAppear(animated);
    // Later appearances keep the rows already loaded.
    if (!std::exchange(mLoadedOnce, true)) tableView()->reloadData();
}
