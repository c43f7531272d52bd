#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/services/Contact.h"
#include "platform/ui/ViewController.h"

// Draws the avatar of its contacts from their names: the initials of the first contact's given
// and family names (a silhouette when it has neither).
class ContactAvatarViewController final : public ViewController {
public:
    static std::shared_ptr<ContactAvatarViewController> make(std::vector<Contact> contacts = {});
    std::string_view className() const override { return "ContactAvatarViewController"; }

    const std::vector<Contact>& contacts() const { return mContacts; }
    void setContacts(std::vector<Contact> contacts) { mContacts = std::move(contacts); }
    // "AL" for Ann Lee; empty for the silhouette.
    std::string monogram() const;

protected:
    std::shared_ptr<View> loadView() override;

private:
    ContactAvatarViewController() = default;
    std::vector<Contact> mContacts;
};
