#include "platform/orvellakit/pane/OVKUserTableViewCell.h"

#include "platform/foundation/ClassRegistry.h"
#include "platform/orvellakit/pane/OVKUserEditorViewController.h"
#include "platform/orvellakit/pane/OVKUserTableViewCellDelegate.h"
#include "platform/orvellakit/product/OVKUser.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TextField.h"

namespace {

const bool registered = ClassRegistry::shared().registerClass("OVKUserTableViewCell", [] { return OVKUserTableViewCell::makeEmpty(); });

}  // namespace

std::shared_ptr<OVKUserTableViewCell> OVKUserTableViewCell::makeEmpty()
{
    return std::shared_ptr<OVKUserTableViewCell>(new OVKUserTableViewCell());
}

void OVKUserTableViewCell::setUp(Style style, const std::string& reuseIdentifier)
{
    ListCell::setUp(style, reuseIdentifier);
    mUser = std::make_shared<OVKUser>();
    mNameField = TextField::make();
    mNameField->setDebugName("nameField");
    mNameField->setPlaceholder("Name");
    mNameField->setAutocapitalization(KeyInput::Autocapitalization::Words);
    mNameField->setAutocorrection(KeyInput::Autocorrection::No);
    mNameField->setHidden(true);
    mNameField->addTarget(
        sharedAs<Object>(), [](Object& target, Control&) { static_cast<OVKUserTableViewCell&>(target).nameFieldDidChange(); },
        Control::kEventEditingChanged);
    contentView()->addSubview(mNameField);
}

void OVKUserTableViewCell::prepareForReuse()
{
    ListCell::prepareForReuse();
    mDelegate.reset();
    mPresenting.reset();
    setEditingInPlace(false);
}

void OVKUserTableViewCell::setUser(const std::shared_ptr<const OVKUser>& user)
{
    mUser = user ? user->copy() : std::make_shared<OVKUser>();
    show();
}

void OVKUserTableViewCell::setEditingInPlace(bool editing)
{
    mEditingInPlace = editing;
    show();
}

void OVKUserTableViewCell::show()
{
    if (!mNameField) return;
    textLabel()->setText(mUser->displayName.value_or(""));
    textLabel()->setHidden(mEditingInPlace);
    mNameField->setHidden(!mEditingInPlace);
    mNameField->setText(mUser->displayName.value_or(""));
    mNameField->setFrame(Rect(separatorInset().left, 0, std::max(0.0, frame().width() - 2 * separatorInset().left), frame().height()));
}

bool OVKUserTableViewCell::becomeFirstResponder() { return mEditingInPlace && mNameField->becomeFirstResponder(); }

bool OVKUserTableViewCell::resignFirstResponder() { return mNameField ? mNameField->resignFirstResponder() : true; }

void OVKUserTableViewCell::beginEditing()
{
    if (mEditingInPlace) {
        becomeFirstResponder();
        return;
    }
    const auto presenting = mPresenting.lock();
    if (!presenting) return;
    auto editor = OVKUserEditorViewController::make(mUser, weakAs<OVKUserTableViewCell>());
    auto navigation = NavigationController::make(editor);
    navigation->setModalPresentationStyle(ViewController::PresentationStyle::FormSheet);
    presenting->presentViewController(navigation, true);
}

void OVKUserTableViewCell::nameFieldDidChange()
{
    mUser->displayName = OVKUser::trimmedName(mNameField->text());
    textLabel()->setText(mUser->displayName.value_or(""));
    const auto keep = sharedAs<OVKUserTableViewCell>();
    if (const auto delegate = mDelegate.lock()) delegate->userTableViewCellDidEditUser(*this);
}

void OVKUserTableViewCell::finishEditing(const std::shared_ptr<OVKUser>& edited)
{
    if (!edited) return;
    mUser = edited->copy();
    show();
    const auto keep = sharedAs<OVKUserTableViewCell>();
    if (const auto delegate = mDelegate.lock()) delegate->userTableViewCellDidEditUser(*this);
}
