#include "platform/orvellakit/pane/OVKUserEditorViewController.h"

#include "platform/foundation/PersonNameFormatter.h"
#include "platform/orvellakit/pane/OVKUserTableViewCell.h"
#include "platform/orvellakit/product/OVKUser.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TextField.h"

std::shared_ptr<OVKUserEditorViewController> OVKUserEditorViewController::make(const std::shared_ptr<const OVKUser>& user,
                                                                               std::weak_ptr<OVKUserTableViewCell> cell)
{
    auto editor = std::shared_ptr<OVKUserEditorViewController>(new OVKUserEditorViewController());
    editor->mUser = user ? user->copy() : std::make_shared<OVKUser>();
    editor->mCell = std::move(cell);
    editor->setTitle("Name");
    return editor;
}

void OVKUserEditorViewController::viewDidLoad()
{
    TableViewController::viewDidLoad();
    const char* placeholders[] = {"First Name", "Last Name"};
    const std::optional<std::string>* names[] = {&mUser->givenName, &mUser->familyName};
    for (int i = 0; i < 2; ++i) {
        mFields[i] = TextField::make();
        mFields[i]->setPlaceholder(placeholders[i]);
        mFields[i]->setText(names[i]->value_or(""));
        mFields[i]->setAutocapitalization(KeyInput::Autocapitalization::Words);
        mFields[i]->setAutocorrection(KeyInput::Autocorrection::No);
    }
    navigationItem().leftBarButtonItem = BarButtonItem::make("Cancel", BarButtonItem::Style::Plain, sharedAs<Object>(),
                                                             [](Object& target, BarButtonItem&) {
                                                                 static_cast<OVKUserEditorViewController&>(target).dismissViewController(true);
                                                             });
    navigationItem().rightBarButtonItem = BarButtonItem::make("Done", BarButtonItem::Style::Done, sharedAs<Object>(),
                                                              [](Object& target, BarButtonItem&) {
                                                                  static_cast<OVKUserEditorViewController&>(target).done();
                                                              });
}

int OVKUserEditorViewController::numberOfRowsInSection(TableView&, int) { return 2; }

std::shared_ptr<TableViewCell> OVKUserEditorViewController::cellForRowAtIndexPath(TableView&, const IndexPath& indexPath)
{
    auto cell = TableViewCell::make(TableViewCell::Style::Default, "");
    const auto& field = mFields[indexPath.row == 0 ? 0 : 1];
    field->removeFromSuperview();
    cell->contentView()->addSubview(field);
    return cell;
}

void OVKUserEditorViewController::didSelectRowAtIndexPath(TableView& tableView, const IndexPath& indexPath)
{
    tableView.deselectRow(indexPath, false);
    mFields[indexPath.row == 0 ? 0 : 1]->becomeFirstResponder();
}

void OVKUserEditorViewController::done()
{
    const auto keep = sharedAs<OVKUserEditorViewController>();
    mUser->givenName = OVKUser::trimmedName(mFields[0]->text());
    mUser->familyName = OVKUser::trimmedName(mFields[1]->text());
    mUser->displayName = PersonNameFormatter::longStyleName(mUser->givenName.value_or(""), mUser->familyName.value_or(""));
    const auto cell = mCell.lock();
    dismissViewController(true);
    if (cell) cell->finishEditing(mUser);
}
