#pragma once

#include <memory>

#include "platform/ui/TableViewController.h"

class OVKUser;
class OVKUserTableViewCell;
class TextField;

// The user cell's editor: first and last name, "Cancel" and "Done". "Done" hands the cell a copy of
// the user with the names typed (trimmed; the display name is both, or the one given) and closes.
class OVKUserEditorViewController final : public TableViewController {
public:
    static std::shared_ptr<OVKUserEditorViewController> make(const std::shared_ptr<const OVKUser>& user,
                                                             std::weak_ptr<OVKUserTableViewCell> cell);
    std::string_view className() const override { return "OVKUserEditorViewController"; }

    int numberOfRowsInSection(TableView& tableView, int section) override;
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) override;

protected:
    void viewDidLoad() override;

private:
    OVKUserEditorViewController() : TableViewController(TableView::Style::Grouped) {}
    void done();

    std::shared_ptr<OVKUser> mUser;
    std::weak_ptr<OVKUserTableViewCell> mCell;
    std::shared_ptr<TextField> mFields[2];
};
