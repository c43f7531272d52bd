/*
 * Derives a monogram from the first contact and exposes it as the accessibility label of the view
 * that loadView creates. The view asks its controller at each read, so contacts set later show up
 * without reloading it.
 */
#include "platform/ui/ContactAvatarViewController.h"

#include "platform/ui/View.h"

namespace {

// The first character (code point) of a name.
std::string initial(const std::string& name)
{
    if (name.empty()) return {};
    // Bytes of the form 10xxxxxx continue a UTF-8 character, so a two-byte "É" is taken whole
    // instead of being cut into invalid text.
    std::size_t end = 1;
    while (end < name.size() && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) ++end;
    return name.substr(0, end);
}

// The avatar's view: it reads as its monogram.
class AvatarView final : public View {
public:
    explicit AvatarView(std::weak_ptr<ContactAvatarViewController> controller) : mController(std::move(controller)) {}
    std::string_view className() const override { return "AvatarView"; }
    std::string accessibilityLabel() const override
    {
        // The view may outlive its controller; its label is then empty.
        const auto controller = mController.lock();
        return controller ? controller->monogram() : std::string();
    }

private:
    std::weak_ptr<ContactAvatarViewController> mController;
};

}  // namespace

std::shared_ptr<ContactAvatarViewController> ContactAvatarViewController::make(std::vector<Contact> contacts)
{
    auto controller = std::shared_ptr<ContactAvatarViewController>(new ContactAvatarViewController());
    controller->mContacts = std::move(contacts);
    return controller;
}

std::string ContactAvatarViewController::monogram() const
{
    if (mContacts.empty()) return {};
    // Either name may be empty: a lone family name "Lee" gives "L".
    return initial(mContacts.front().givenName) + initial(mContacts.front().familyName);
}

std::shared_ptr<View> ContactAvatarViewController::loadView()
{
    // Passed weakly, since a strong pointer would form a cycle with a controller that keeps its
    // view.
    auto view = std::make_shared<AvatarView>(weakAs<ContactAvatarViewController>());
    view->setDebugName("avatarView");
    return view;
}
