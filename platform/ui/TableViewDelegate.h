#pragma once

#include <memory>
#include <optional>

#include "platform/ui/IndexPath.h"

class TableView;
class TableViewCell;
class View;

// How a table's rows and sections look and what a tap on a row does. Heights left empty are the
// table's automatic ones.
class TableViewDelegate {
public:
    virtual ~TableViewDelegate() = default;
    virtual void willDisplayCell(TableView&, TableViewCell&, const IndexPath&) {}
    virtual std::optional<double> heightForRowAtIndexPath(TableView&, const IndexPath&) { return std::nullopt; }
    virtual std::shared_ptr<View> viewForHeaderInSection(TableView&, int) { return nullptr; }
    virtual std::shared_ptr<View> viewForFooterInSection(TableView&, int) { return nullptr; }
    virtual std::optional<double> heightForHeaderInSection(TableView&, int) { return std::nullopt; }
    virtual std::optional<double> heightForFooterInSection(TableView&, int) { return std::nullopt; }
    virtual bool shouldHighlightRowAtIndexPath(TableView&, const IndexPath&) { return true; }
    // The row to select instead, or none to select nothing.
    virtual std::optional<IndexPath> willSelectRowAtIndexPath(TableView&, const IndexPath& indexPath) { return indexPath; }
    virtual void didSelectRowAtIndexPath(TableView&, const IndexPath&) {}
};
