#pragma once

#include <memory>

#include "platform/ui/list/ListCell.h"

class OVKUser;
class OVKUserTableViewCellDelegate;
class TextField;
class ViewController;

// A row that shows one user by name and lets the person edit it: in place, in a name field of its
// own, or else in an editor it presents on its presenting screen (none: it cannot edit). Usable in
// a list controller and in a plain table. Delegate and presenting screen are weak.
class OVKUserTableViewCell final : public ListCell {
public:
    static std::shared_ptr<OVKUserTableViewCell> makeEmpty();
    std::string_view className() const override { return "OVKUserTableViewCell"; }

    void setUp(Style style, const std::string& reuseIdentifier) override;
    void prepareForReuse() override;

    // The user shown; a copy is kept.
    const std::shared_ptr<OVKUser>& user() const { return mUser; }
    void setUser(const std::shared_ptr<const OVKUser>& user);
    void setDelegate(const std::shared_ptr<OVKUserTableViewCellDelegate>& delegate) { mDelegate = delegate; }
    void setPresentingViewController(const std::shared_ptr<ViewController>& controller) { mPresenting = controller; }
    bool isEditingInPlace() const { return mEditingInPlace; }
    void setEditingInPlace(bool editing);
    const std::shared_ptr<TextField>& nameField() const { return mNameField; }

    // Editing in place, the name field takes the keyboard.
    bool canBecomeFirstResponder() const override { return mEditingInPlace; }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    // Starts an edit: the name field in place, else the editor on the presenting screen.
    void beginEditing();
    // From the editor: the names it was given.
    void finishEditing(const std::shared_ptr<OVKUser>& edited);

private:
    OVKUserTableViewCell() = default;
    void show();
    void nameFieldDidChange();

    std::shared_ptr<OVKUser> mUser;
    std::weak_ptr<OVKUserTableViewCellDelegate> mDelegate;
    std::weak_ptr<ViewController> mPresenting;
    bool mEditingInPlace = false;
    std::shared_ptr<TextField> mNameField;
};
