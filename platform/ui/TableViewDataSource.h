#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/IndexPath.h"

class TableView;
class TableViewCell;

// What a table shows: sections, rows and their cells, and the texts of headers and footers.
class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    virtual int numberOfSectionsInTableView(TableView&) { return 1; }
    virtual int numberOfRowsInSection(TableView& tableView, int section) = 0;
    virtual std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) = 0;
    virtual std::optional<std::string> titleForHeaderInSection(TableView&, int) { return std::nullopt; }
    virtual std::optional<std::string> titleForFooterInSection(TableView&, int) { return std::nullopt; }
};
